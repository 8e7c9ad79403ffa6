/*
 * Serves a file as a request body of known length, tracking one position, sent_, across the
 * optional nonce and the file's contents. openBody() fixes the length and the nonce, readData()
 * moves the position, and reset() returns to the start.
 */
#include "app/core/webdav/upload_body.h"

#include <cstring>

namespace ql {

UploadBody::UploadBody(const QString& path, std::optional<FsE2eCrypto> crypto)
    : file_(path), crypto_(std::move(crypto)) {}

UploadBody::~UploadBody() = default;

bool UploadBody::openBody() {
  if (!file_.open(QIODevice::ReadOnly)) {
    setErrorString(file_.errorString());
    return false;
  }
  length_ = file_.size();
  if (crypto_) {
    encryptor_ = std::make_unique<FsE2eCrypto::Encryptor>(*crypto_);
    nonce_ = encryptor_->nonce();
    length_ += nonce_.size();
  }
  sent_ = 0;
  return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 UploadBody::bytesAvailable() const { return length_ - sent_ + QIODevice::bytesAvailable(); }

bool UploadBody::atEnd() const { return sent_ >= length_; }

bool UploadBody::reset() {
  if (!file_.seek(0)) return false;
  // The old encryptor has already advanced, so a new one starts from the kept nonce and the resent
  // bytes match the first ones.
  if (crypto_) encryptor_ = std::make_unique<FsE2eCrypto::Encryptor>(*crypto_, nonce_);
  sent_ = 0;
  return true;
}

qint64 UploadBody::readData(char* data, qint64 maxSize) {
  qint64 done = 0;
  const qint64 wanted = std::min(maxSize, length_ - sent_);
  if (wanted <= 0) return 0;
  // With a 16-byte nonce, two reads of 10 bytes give 10 of the nonce, then its last 6 and 4 of
  // ciphertext.
  if (crypto_ && sent_ < nonce_.size()) {
    const qint64 n = std::min<qint64>(wanted, nonce_.size() - sent_);
    std::memcpy(data, nonce_.constData() + sent_, static_cast<size_t>(n));
    done += n;
    sent_ += n;
  }
  if (done < wanted) {
    const qint64 n = file_.read(data + done, wanted - done);
    if (n <= 0) {
      // The file ended before the length announced in Content-Length.
      setErrorString(n < 0 ? file_.errorString() : QStringLiteral("file shrank during upload"));
      return -1;
    }
    if (crypto_) {
      const QByteArray cipher = encryptor_->update(QByteArrayView(data + done, n));
      // Overwrites the plain bytes in the caller's buffer; relies on update() returning n bytes
      // for n.
      std::memcpy(data + done, cipher.constData(), static_cast<size_t>(n));
    }
    done += n;
    sent_ += n;
  }
  return done;
}

}  // namespace ql
