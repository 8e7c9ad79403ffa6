/*
 * Derives a key from a password and encrypts or decrypts byte streams with it. The encrypted form
 * is a random nonce followed by the AES-256-CTR output, which has the length of the input.
 * Encryptor makes the nonce up front and its caller must send it first; Decryptor collects it from
 * the start of the body before it can open its cipher. Both keep their place in the key stream
 * between calls, so chunks must be passed in order, but may be cut anywhere.
 */
#include "app/core/fileindex/fs_e2e_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace ql {

namespace {

// Every device derives the same key from the same password, so salt and info
// are part of the wire format and must not change.
constexpr char kSalt[] = "harbor-key-mx4";
constexpr char kInfo[] = "delta-ctx-v9qz";

// One AES-256-CTR key stream. OpenSSL increments the whole 16-byte counter
// block as a big-endian number, which is the carry the format needs.
class CtrStream {
 public:
  // The context is freed by hand on failure because the destructor does not run for an object
  // whose constructor throws. Freeing a null context does nothing.
  CtrStream(const FsE2eCrypto::Key& key, const QByteArray& nonce) : ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_ || nonce.size() != FsE2eCrypto::nonceLength ||
        EVP_EncryptInit_ex2(ctx_, EVP_aes_256_ctr(), key.data(),
                            reinterpret_cast<const unsigned char*>(nonce.constData()), nullptr) != 1) {
      EVP_CIPHER_CTX_free(ctx_);
      throw std::runtime_error("cannot start the transfer cipher");
    }
  }
  ~CtrStream() { EVP_CIPHER_CTX_free(ctx_); }
  CtrStream(const CtrStream&) = delete;
  CtrStream& operator=(const CtrStream&) = delete;

  // Serves both directions, since CTR combines the data with the key stream by XOR and doing it
  // twice restores the input. Each call goes on where the last one stopped.
  QByteArray apply(QByteArrayView in) {
    QByteArray out(in.size(), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < in.size()) {
      // OpenSSL takes the length as an int, so larger inputs go through in several steps.
      const int step = static_cast<int>(std::min<qsizetype>(in.size() - done, INT_MAX / 2));
      int written = 0;
      if (EVP_EncryptUpdate(ctx_, reinterpret_cast<unsigned char*>(out.data()) + done, &written,
                            reinterpret_cast<const unsigned char*>(in.data()) + done, step) != 1 ||
          written != step) {
        throw std::runtime_error("transfer cipher failed");
      }
      done += step;
    }
    return out;
  }

 private:
  EVP_CIPHER_CTX* ctx_;
};

}  // namespace

struct FsE2eCrypto::Encryptor::Ctx : CtrStream {
  using CtrStream::CtrStream;
};
struct FsE2eCrypto::Decryptor::Ctx : CtrStream {
  using CtrStream::CtrStream;
};

FsE2eCrypto::FsE2eCrypto(const Key& key) : key_(key) {}

// Wiped with OPENSSL_cleanse because the compiler may drop a plain memset on memory that is about
// to die.
FsE2eCrypto::~FsE2eCrypto() { OPENSSL_cleanse(key_.data(), key_.size()); }

// An empty password gives nullopt, while a failure of OpenSSL throws.
std::optional<FsE2eCrypto> FsE2eCrypto::derive(const QString& password) {
  if (password.isEmpty()) return std::nullopt;
  QByteArray secret = password.toUtf8();
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference to the algorithm, so this one can go at once; a null
  // pointer is accepted.
  EVP_KDF_free(kdf);
  if (!ctx) throw std::runtime_error("HKDF is not available");
  char digest[] = "SHA256";
  // The parameters point into secret, digest and the constants, which must therefore outlive the
  // derivation. The "- 1" leaves out the closing zero byte of the literals; including it would
  // give a different key.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secret.data(), static_cast<size_t>(secret.size())),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSalt), sizeof(kSalt) - 1),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo), sizeof(kInfo) - 1),
      OSSL_PARAM_construct_end(),
  };
  Key key{};
  const int ok = EVP_KDF_derive(ctx, key.data(), key.size(), params);
  EVP_KDF_CTX_free(ctx);
  // Wiped before the result is checked, so the password bytes are cleared on the failure path as
  // well.
  OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
  if (ok != 1) throw std::runtime_error("HKDF failed");
  FsE2eCrypto crypto(key);
  // The object has its own copy by now, so the local one is cleared.
  OPENSSL_cleanse(key.data(), key.size());
  return crypto;
}

// The derivation runs inside the coroutine on the calling thread, and its exceptions reach the
// caller through the task.
QCoro::Task<std::optional<FsE2eCrypto>> FsE2eCrypto::fromSecret(QString password) { co_return derive(password); }

QByteArray FsE2eCrypto::newNonce() {
  QByteArray nonce(nonceLength, Qt::Uninitialized);
  // Fills the whole uninitialized buffer; on failure the exception keeps the leftover bytes from
  // being used as a nonce.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonceLength) != 1) {
    throw std::runtime_error("no secure random bytes");
  }
  return nonce;
}

FsE2eCrypto::Encryptor::Encryptor(const FsE2eCrypto& crypto) : Encryptor(crypto, newNonce()) {}
// The caller must not repeat a nonce under the same key, as that would repeat the key stream.
FsE2eCrypto::Encryptor::Encryptor(const FsE2eCrypto& crypto, const QByteArray& nonce)
    : ctx_(std::make_unique<Ctx>(crypto.key(), nonce)), nonce_(nonce) {}
FsE2eCrypto::Encryptor::~Encryptor() = default;
FsE2eCrypto::Encryptor::Encryptor(Encryptor&&) noexcept = default;
FsE2eCrypto::Encryptor& FsE2eCrypto::Encryptor::operator=(Encryptor&&) noexcept = default;

QByteArray FsE2eCrypto::Encryptor::update(QByteArrayView plain) { return ctx_->apply(plain); }

// Keeps its own copy of the key because the cipher is opened later, once the nonce is complete.
FsE2eCrypto::Decryptor::Decryptor(const FsE2eCrypto& crypto) : key_(crypto.key()) {}
FsE2eCrypto::Decryptor::~Decryptor() { OPENSSL_cleanse(key_.data(), key_.size()); }
FsE2eCrypto::Decryptor::Decryptor(Decryptor&&) noexcept = default;
FsE2eCrypto::Decryptor& FsE2eCrypto::Decryptor::operator=(Decryptor&&) noexcept = default;

QByteArray FsE2eCrypto::Decryptor::update(QByteArrayView body) {
  if (!ctx_) {
    // With a 16-byte nonce and chunks of 10 and 20 bytes, the first call stores 10 and returns
    // nothing; the second takes the missing 6 and decrypts the other 14.
    const qsizetype take = std::min<qsizetype>(nonceLength - nonce_.size(), body.size());
    nonce_.append(body.first(take));
    body = body.sliced(take);
    if (nonce_.size() < nonceLength) return {};
    ctx_ = std::make_unique<Ctx>(key_, nonce_);
  }
  if (body.isEmpty()) return {};
  return ctx_->apply(body);
}

QByteArray FsE2eCrypto::encryptBytes(QByteArrayView plain) const {
  Encryptor enc(*this);
  return enc.nonce() + enc.update(plain);
}

namespace {

// Free coroutines that own a copy of the key, so a stream may outlive the
// FsE2eCrypto it came from.
QCoro::AsyncGenerator<QByteArray> encryptChunks(FsE2eCrypto crypto, QCoro::AsyncGenerator<QByteArray> input) {
  FsE2eCrypto::Encryptor enc(crypto);
  QByteArray nonce = enc.nonce();
  // Sent before the input is asked for its first chunk, so an empty input still produces the
  // nonce.
  co_yield nonce;
  auto it = co_await input.begin();
  while (it != input.end()) {
    QByteArray out = enc.update(*it);
    if (!out.isEmpty()) co_yield out;
    co_await ++it;
  }
}

QCoro::AsyncGenerator<QByteArray> decryptChunks(FsE2eCrypto crypto, QCoro::AsyncGenerator<QByteArray> input) {
  FsE2eCrypto::Decryptor dec(crypto);
  auto it = co_await input.begin();
  while (it != input.end()) {
    QByteArray out = dec.update(*it);
    // Chunks used up by the nonce give no output and are not passed on as empty ones.
    if (!out.isEmpty()) co_yield out;
    co_await ++it;
  }
}

}  // namespace

QCoro::AsyncGenerator<QByteArray> FsE2eCrypto::encryptStream(QCoro::AsyncGenerator<QByteArray> input) const {
  return encryptChunks(*this, std::move(input));
}

QCoro::AsyncGenerator<QByteArray> FsE2eCrypto::decryptStream(QCoro::AsyncGenerator<QByteArray> input) const {
  return decryptChunks(*this, std::move(input));
}

}  // namespace ql
