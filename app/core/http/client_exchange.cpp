#include "app/core/http/client_exchange.h"

#include "app/core/http/http_transport_error.h"
#include "qtcommon/reply_errors.h"

#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace ql {

namespace {

// How much of a body read whole Qt may hold before the exchange takes it.
constexpr qint64 kReadAhead = 1 << 20;

}  // namespace

ClientExchange::ClientExchange(QNetworkReply* reply, Limits limits) : reply_(reply), limits_(limits) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    timedOut_ = true;
    if (reply_ && !reply_->isFinished()) reply_->abort();
    notify();
  });
  connect(reply, &QNetworkReply::requestSent, this, &ClientExchange::onProgress);
  connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
    if (sent > 0) onProgress();
  });
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    if (reply_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !headSeen_) {
      headSeen_ = true;
      timer_.stop();
    }
    notify();
  });
  connect(reply, &QNetworkReply::readyRead, this, &ClientExchange::notify);
  connect(reply, &QNetworkReply::finished, this, [this] {
    finished_ = true;
    timer_.stop();
    if (reply_ && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) headSeen_ = true;
    notify();
  });
  // Qt 6.4 reports neither the connection nor, for a request without a
  // body, the request's departure; until the first sign of progress the
  // limit is the connection's and the answer's together.
  arm(limits_.connect + limits_.send, "connecting");
  if (reply->isFinished()) finished_ = true;
}

ClientExchange::~ClientExchange() {
  if (onEnd_) onEnd_();
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  disconnect(reply, nullptr, this, nullptr);
  if (!reply->isFinished()) reply->abort();
  reply->deleteLater();
}

void ClientExchange::arm(std::chrono::milliseconds limit, const char* what) {
  phase_ = what;
  timer_.start(limit);
}

void ClientExchange::onProgress() {
  if (headSeen_ || finished_ || timedOut_) return;
  arm(limits_.send, "waiting for the answer");
}

void ClientExchange::abort() {
  if (aborted_ || finished_) return;
  aborted_ = true;
  timer_.stop();
  if (reply_ && !reply_->isFinished()) reply_->abort();
  notify();
}

void ClientExchange::notify() {
  if (!waiter_ || resumePosted_) return;
  resumePosted_ = true;
  // Posted with this object as context: dropped if the exchange goes first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        resumePosted_ = false;
        if (auto handle = std::exchange(waiter_, {})) handle.resume();
      },
      Qt::QueuedConnection);
}

void ClientExchange::failIfBroken(bool headWanted) {
  if (timedOut_) {
    throw HttpTransportError(HttpTransportError::Kind::Timeout,
                             QStringLiteral("timed out while %1").arg(QLatin1String(phase_)));
  }
  if (aborted_) throw HttpTransportError(HttpTransportError::Kind::Closed, QStringLiteral("request cancelled"));
  if (!reply_) throw HttpTransportError(HttpTransportError::Kind::Closed, QStringLiteral("request ended"));
  if (finished_ && isExchangeError(reply_->error())) {
    const auto kind = headWanted && !headSeen_ ? HttpTransportError::Kind::Connect : HttpTransportError::Kind::Broken;
    throw HttpTransportError(kind, reply_->errorString());
  }
}

// Qt 6.4 takes a connection that closes while a body is being read for the
// end of a body without a length, even when the head announced one: the
// reply then finishes without an error and with the body cut short (seen
// about once in a thousand loopback answers on a busy machine).
void ClientExchange::failIfCutShort() const {
  const std::optional<qint64> announced = announcedLength();
  if (announced && received_ < *announced) {
    throw HttpTransportError(
        HttpTransportError::Kind::Broken,
        QStringLiteral("the answer broke off after %1 of %2 bytes").arg(received_).arg(*announced));
  }
}

std::optional<qint64> ClientExchange::announcedLength() const {
  if (!reply_ || reply_->rawHeader("Transfer-Encoding").toLower().contains("chunked")) return std::nullopt;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 204 || status == 304) return std::nullopt;  // no body whatever the head says
  bool ok = false;
  const qint64 announced = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return announced;
}

void ClientExchange::failTooLarge(qint64 maxBytes) {
  timer_.stop();
  if (reply_ && !reply_->isFinished()) reply_->abort();
  throw HttpTransportError(HttpTransportError::Kind::Broken,
                           QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes));
}

QByteArray ClientExchange::take() {
  QByteArray data = reply_->readAll();
  received_ += data.size();
  return data;
}

QCoro::Task<int> ClientExchange::awaitHead() {
  while (true) {
    failIfBroken(true);
    if (headSeen_) co_return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (finished_) {
      throw HttpTransportError(HttpTransportError::Kind::Broken, QStringLiteral("answer without a status"));
    }
    co_await waitChange();
  }
}

QCoro::Task<QByteArray> ClientExchange::readAll(qint64 maxBytes) {
  arm(limits_.read, "reading the answer");
  // The head alone decides this, whatever became of the connection since.
  const std::optional<qint64> announced = announcedLength();
  if (announced && *announced > maxBytes) failTooLarge(maxBytes);
  failIfBroken(false);
  // Qt reads ahead only this far, so the check below sees the body grow.
  reply_->setReadBufferSize(std::min<qint64>(maxBytes + 1, kReadAhead));
  QByteArray body;
  while (true) {
    failIfBroken(false);
    if (received_ + reply_->bytesAvailable() > maxBytes) failTooLarge(maxBytes);
    body += take();
    if (finished_) {
      timer_.stop();
      failIfCutShort();
      co_return body;
    }
    co_await waitChange();
  }
}

QCoro::Task<void> ClientExchange::drain() {
  arm(limits_.read, "reading the answer");
  try {
    while (true) {
      failIfBroken(false);
      reply_->skip(reply_->bytesAvailable());
      if (finished_) break;
      co_await waitChange();
    }
  } catch (...) {
    // A discarded body's failure changes nothing for the caller.
  }
  timer_.stop();
}

QCoro::Task<std::optional<QByteArray>> ClientExchange::nextChunk() {
  while (true) {
    failIfBroken(false);
    if (reply_->bytesAvailable() > 0) {
      if (!finished_) arm(limits_.idle, "waiting for data");
      co_return take();
    }
    if (finished_) {
      timer_.stop();
      failIfCutShort();
      co_return std::nullopt;
    }
    if (!timer_.isActive() || phase_ != std::string_view("waiting for data")) arm(limits_.idle, "waiting for data");
    co_await waitChange();
  }
}

}  // namespace ql
