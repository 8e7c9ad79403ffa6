/*
 * Runs one HTTPS request and reduces its end to one outcome: a response, or a failure kind with a
 * message. The constructor starts the request and a timer; whichever ends first goes through
 * settle(), which stores the outcome, lets go of the reply and emits done() once. Callers check
 * isDone(), wait for done(), then read outcome().
 */
#include "app/core/network/billing_attempt.h"

#include "app/core/network/reply_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace ql {
namespace {

// The kind steers BillingApiService::send(): after ConnectionRefusedError (Socket) a POST moves on
// to the other base, after RemoteHostClosedError (Client) it is reported and not repeated.
BillingFailure classify(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
      return BillingFailure::Tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
      return BillingFailure::Socket;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
      return BillingFailure::Client;
    // Other makes send() give up at once, even for a GET.
    default:
      return BillingFailure::Other;
  }
}

}  // namespace

BillingAttempt::BillingAttempt(QNetworkAccessManager& nam, QString base, const QNetworkRequest& request,
                               const QByteArray& verb, const QByteArray& body, std::chrono::milliseconds limit,
                               QObject* parent)
    : QObject(parent), base_(std::move(base)) {
  if (!request.url().isValid() || request.url().scheme() != QLatin1String("https")) {
    // Never send anything to an address that is not plain HTTPS; report it
    // as an unusable address after the caller has started waiting.
    outcome_.failure = BillingFailure::Other;
    outcome_.message = QStringLiteral("invalid address: ") + request.url().toString();
    QTimer::singleShot(0, this, [this] { settle(outcome_); });
    return;
  }
  reply_ = verb == "GET" ? nam.get(request) : nam.sendCustomRequest(request, verb, body);
  connect(reply_, &QNetworkReply::finished, this, &BillingAttempt::onFinished);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &BillingAttempt::onTimeout);
  // With the default 12000 ms limit this fires before the 24000 ms transfer timeout makeRequest()
  // sets, which is left to bound abandoned replies.
  timer_.start(limit);
}

BillingAttempt::~BillingAttempt() { abandonReply(); }

// Lets go of the reply without aborting it: an unfinished one runs on and deletes itself when it
// ends, even if this attempt is gone by then. deleteLater() matters because this can run inside
// the reply's own finished signal.
void BillingAttempt::abandonReply() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_.clear();
  disconnect(reply, nullptr, this, nullptr);
  if (reply->isFinished()) {
    reply->deleteLater();
  } else {
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  }
}

void BillingAttempt::onFinished() {
  if (done_ || !reply_) return;
  QNetworkReply* reply = reply_;
  BillingAttemptOutcome outcome;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A status line followed by a body that broke off is no answer: the body
  // would be read short.
  if (status.isValid() && !isExchangeError(reply->error())) {
    // An error status such as 404 is still a response unless isExchangeError() claims it; decode()
    // judges the status later.
    BillingResponse response;
    response.status = status.toInt();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.body = reply->readAll();
    outcome.response = std::move(response);
  } else {
    outcome.failure = classify(reply->error());
    outcome.message = reply->errorString();
  }
  settle(std::move(outcome));
}

void BillingAttempt::onTimeout() {
  if (done_) return;
  BillingAttemptOutcome outcome;
  outcome.failure = BillingFailure::Timeout;
  settle(std::move(outcome));
}

void BillingAttempt::settle(BillingAttemptOutcome outcome) {
  if (done_) return;
  // Set before anything else, so a late finish or time-out cannot replace the outcome.
  done_ = true;
  timer_.stop();
  outcome_ = std::move(outcome);
  abandonReply();
  // Emitted last: listeners find the outcome stored, and no member is used afterwards.
  emit done();
}

}  // namespace ql
