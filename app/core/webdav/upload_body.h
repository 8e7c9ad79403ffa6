#pragma once

#include "app/core/fileindex/fs_e2e_crypto.h"

#include <QFile>
#include <QIODevice>

#include <memory>
#include <optional>

namespace ql {

// A PUT body read from a file as the request sends it: the file's bytes, or
// with a key the nonce followed by the ciphertext, encrypted piece by piece.
// The length is fixed when the body opens (file size, plus 16 with a key): a
// file that shrinks meanwhile fails the upload instead of sending a short
// body; one that grows is sent up to that length. reset() starts over with
// the same nonce, so Qt can resend the body on a new connection.
class UploadBody : public QIODevice {
 public:
  UploadBody(const QString& path, std::optional<FsE2eCrypto> crypto);
  ~UploadBody() override;

  // Opens the file; false (with errorString()) when it cannot be read.
  bool openBody();
  qint64 bodyLength() const { return length_; }

  bool isSequential() const override { return true; }
  qint64 size() const override { return length_; }
  qint64 bytesAvailable() const override;
  bool atEnd() const override;
  bool reset() override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile file_;
  std::optional<FsE2eCrypto> crypto_;
  std::unique_ptr<FsE2eCrypto::Encryptor> encryptor_;
  QByteArray nonce_;
  qint64 length_ = 0;
  qint64 sent_ = 0;
};

}  // namespace ql
