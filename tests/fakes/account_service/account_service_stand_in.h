#pragma once

#include "tests/fakes/account_service/account_store.h"
#include "tests/fakes/account_service/stand_in_router.h"
#include "tests/support/tls/test_tls_identity.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QHttpServerResponder;
class QTcpSocket;

namespace ql::fake {

class StandInFront;

// An in-memory account service listening with HTTPS on one or more loopback
// ports (the "bases"), all sharing one store. Each port can be told to
// misbehave; every request that reaches a port is recorded.
class AccountServiceStandIn : public QObject {
  Q_OBJECT
 public:
  enum class Behaviour {
    Serve,     // answer normally
    Refuse,    // stop listening: connections are refused
    Stall,     // record the request, never answer
    Close,     // record the request, close the connection without an answer
    Garbage,   // record the request, answer bytes that are not HTTP
    CutShort,  // record the request, send the status line and headers of a JSON
               // answer and part of its body, then close the connection
    Reset,     // record the request, then reset the connection (TCP RST)
  };

  struct Request {
    int front = 0;
    QByteArray verb;
    QString path;  // as sent, percent-encoding and query included
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The value of a header (case-insensitive name); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
  };

  explicit AccountServiceStandIn(int fronts = 2, QObject* parent = nullptr);
  ~AccountServiceStandIn() override;

  int frontCount() const { return static_cast<int>(fronts_.size()); }
  quint16 port(int front) const;
  QString baseUrl(int front) const;  // "https://127.0.0.1:<port>"
  const QSslCertificate& caCertificate() const { return tls_.caCertificate; }

  void setBehaviour(int front, Behaviour behaviour);
  // Answers from this port are sent only after the delay (0: at once).
  void setDelay(int front, std::chrono::milliseconds delay);
  // Answers sent so far, delayed ones included.
  int answersSent() const { return answersSent_; }
  // A fixed answer for one verb and decoded path (query ignored), on every port,
  // until cleared; it wins over the normal handlers.
  void setReply(const QByteArray& verb, const QString& path, Reply reply);
  void clearReplies() { replies_.clear(); }

  const std::vector<Request>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

  AccountStore& store() { return store_; }

  // Called by a front; public only for it.
  void handle(int front, Request request, QTcpSocket* socket, QHttpServerResponder&& responder);

 signals:
  void requestReceived();

 private:
  test::TestTlsIdentity tls_;
  AccountStore store_;
  Router router_;
  std::vector<std::unique_ptr<StandInFront>> fronts_;
  std::map<std::pair<QByteArray, QString>, Reply> replies_;
  std::vector<Request> requests_;
  int answersSent_ = 0;
};

}  // namespace ql::fake
