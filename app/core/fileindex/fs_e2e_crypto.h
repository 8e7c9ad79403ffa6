#pragma once

// The end-to-end cipher of file bodies that cross the relay: a key derived
// from the file server's password with HKDF-SHA256, AES-256 in counter mode
// with a fresh 16-byte nonce as the first counter block. An encrypted body is
// the nonce followed by the ciphertext, 16 bytes longer than the plaintext.
// Confidentiality only: there is no authentication tag.
//
// Bodies are processed chunk by chunk; each stream keeps its own cipher
// state, so one FsE2eCrypto serves any number of streams at once.

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace ql {

class FsE2eCrypto {
 public:
  static constexpr int nonceLength = 16;
  static constexpr int keyLength = 32;
  using Key = std::array<unsigned char, keyLength>;

  // None for the empty password; otherwise the derived key.
  static QCoro::Task<std::optional<FsE2eCrypto>> fromSecret(QString password);
  static std::optional<FsE2eCrypto> derive(const QString& password);

  // Tests and the streaming pieces below only.
  explicit FsE2eCrypto(const Key& key);
  FsE2eCrypto(const FsE2eCrypto& other) = default;
  FsE2eCrypto& operator=(const FsE2eCrypto& other) = default;
  ~FsE2eCrypto();

  const Key& key() const { return key_; }

  // The nonce as the first chunk, then each chunk's ciphertext as it arrives.
  QCoro::AsyncGenerator<QByteArray> encryptStream(QCoro::AsyncGenerator<QByteArray> input) const;
  // The plaintext of a nonce-prefixed body; shorter than a nonce gives nothing.
  QCoro::AsyncGenerator<QByteArray> decryptStream(QCoro::AsyncGenerator<QByteArray> input) const;
  // Nonce and ciphertext in one buffer.
  QByteArray encryptBytes(QByteArrayView plain) const;

  // Push-style encryption for pipelines that are not generators: nonce()
  // goes out first, then update() of every plaintext chunk in order.
  class Encryptor {
   public:
    explicit Encryptor(const FsE2eCrypto& crypto);
    Encryptor(const FsE2eCrypto& crypto, const QByteArray& nonce);  // tests pin the nonce
    ~Encryptor();
    Encryptor(Encryptor&&) noexcept;
    Encryptor& operator=(Encryptor&&) noexcept;
    const QByteArray& nonce() const { return nonce_; }
    QByteArray update(QByteArrayView plain);

   private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
    QByteArray nonce_;
  };

  // Push-style decryption: the first 16 bytes fed, across any number of
  // chunks, are the nonce; update() returns the plaintext of the rest.
  class Decryptor {
   public:
    explicit Decryptor(const FsE2eCrypto& crypto);
    ~Decryptor();
    Decryptor(Decryptor&&) noexcept;
    Decryptor& operator=(Decryptor&&) noexcept;
    QByteArray update(QByteArrayView body);
    bool hasNonce() const { return nonce_.size() == nonceLength; }

   private:
    struct Ctx;
    Key key_;
    std::unique_ptr<Ctx> ctx_;
    QByteArray nonce_;
  };

  // 16 bytes from the system's secure random source.
  static QByteArray newNonce();

 private:
  Key key_;
};

}  // namespace ql
