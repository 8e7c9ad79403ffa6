#pragma once

#include "app/core/network/billing_transport_state.h"

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ql {

// How an attempt that got no HTTP answer failed.
enum class BillingFailure {
  Socket,   // could not reach the host (refused, unreachable, name not found)
  Tls,      // the TLS handshake failed (including an untrusted certificate)
  Client,   // the HTTP exchange broke (connection closed, malformed answer)
  Timeout,  // no answer within the attempt limit
  Other,    // anything else (an unusable URL, an unsupported scheme)
};

struct BillingAttemptOutcome {
  std::optional<BillingResponse> response;  // set when any HTTP answer arrived
  BillingFailure failure = BillingFailure::Other;
  QString message;  // the platform's error text
};

// One request to one base with its own time limit. When the limit passes the
// request is abandoned, not cancelled: the reply keeps running until it ends by
// itself and its late answer is ignored.
class BillingAttempt : public QObject {
  Q_OBJECT
 public:
  BillingAttempt(QNetworkAccessManager& nam, QString base, const QNetworkRequest& request, const QByteArray& verb,
                 const QByteArray& body, std::chrono::milliseconds limit, QObject* parent = nullptr);
  ~BillingAttempt() override;

  const QString& base() const { return base_; }
  bool isDone() const { return done_; }
  const BillingAttemptOutcome& outcome() const { return outcome_; }

 signals:
  void done();

 private:
  void onFinished();
  void onTimeout();
  void settle(BillingAttemptOutcome outcome);
  void abandonReply();

  QString base_;
  QPointer<QNetworkReply> reply_;
  QTimer timer_;
  bool done_ = false;
  BillingAttemptOutcome outcome_;
};

}  // namespace ql
