#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace ql {

// One HTTP answer as the transport hands it to the decoders.
struct BillingResponse {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

// A GET in flight that later callers of the same path join; it carries one
// outcome, answer or error, to every caller.
class BillingPendingGet : public QObject {
  Q_OBJECT
 public:
  bool done = false;
  std::optional<BillingResponse> response;
  std::exception_ptr error;

  void finish() {
    done = true;
    emit finished();
  }

 signals:
  void finished();
};

// Which base answers and which reads are in flight. The product shares one
// instance across the process (the first answered request fixes the base for
// everyone); tests make their own so they stay independent.
class BillingTransportState {
 public:
  explicit BillingTransportState(QString primaryBase) : base(std::move(primaryBase)) {}

  // The process-wide instance, created on first use with the given primary base.
  static std::shared_ptr<BillingTransportState> processWide(const QString& primaryBase);

  QString base;
  bool baseConfirmed = false;
  std::map<QString, std::shared_ptr<BillingPendingGet>> inFlightGets;
};

}  // namespace ql
