#pragma once

// An in-memory relay on 127.0.0.1 with TLS from a test CA, one port for
// everything the real relay serves:
// - "/fs-agent" (WebSocket): agents register by token and device (or a share
//   token with "share=1"); only tokens the test accepted may register;
// - "/fs/<token>/<device>/<path>" (and "/fs/<token>/<path>" for a share):
//   forwarded to the agent as request frames, its response frames streamed
//   back; 404 when the token has agents but not that device, 502 when it has
//   none; 403 for a sync request ("X-QuilVPN-Sync: 1") to an agent
//   registered with "sync=0";
// - POST "/fs-wake/<token>?from=<device>": a wake frame to every agent of
//   the token;
// - peer signals between agents of one token, "from" set by the relay,
//   "unreachable" for an absent device, "turn" answered with ICE servers;
// - GET "/fs-relay-health", optionally delayed.
// Switches hide a device, add latency, make agent registrations fail, and
// let the relay answer the public paths itself.

#include "app/core/relay/tunnel_frame.h"
#include "app/core/relay/wakeup.h"
#include "app/core/util/json.h"
#include "tests/support/tls/test_tls_identity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace ql {
class HttpExchange;
}

namespace ql::fake {

class RelayStandIn : public QObject {
  Q_OBJECT
 public:
  struct AgentInfo {
    QString token;
    QString device;  // empty for a share agent
    QString name;
    QString lang;
    bool share = false;
    bool sync = true;
    QString query;  // the registration's query as sent
  };
  // One request as forwarded to an agent.
  struct Forwarded {
    QString token;
    QString device;
    TunnelRequestHead head;
  };
  struct Wake {
    QString token;
    QString from;
  };
  enum class AgentMode {
    Accept,  // registrations succeed (for accepted tokens)
    Refuse,  // every registration is answered 503
    Stall,   // registrations are never answered
  };

  explicit RelayStandIn(QObject* parent = nullptr);
  ~RelayStandIn() override;

  quint16 port() const { return server_.serverPort(); }
  // "127.0.0.1:<port>": the relay endpoint agents are given.
  QString endpoint() const;
  const QSslCertificate& caCertificate() const { return tls_.caCertificate; }
  // Writes the CA certificate as PEM (for curl --cacert).
  bool writeCaFile(const QString& path) const;

  void acceptToken(const QString& token) { tokens_.insert(token); }
  // Every token may register (tokens made at random by the code under test).
  void acceptAllTokens(bool all) { acceptAll_ = all; }
  void setAgentMode(AgentMode mode) { agentMode_ = mode; }
  // Registration requests seen, whatever their outcome.
  int agentAttempts() const { return agentAttempts_; }
  std::vector<AgentInfo> agents() const;
  bool hasAgent(const QString& token, const QString& device) const;
  // Cuts an agent's connection (TCP reset, no closing handshake).
  void dropAgent(const QString& token, const QString& device);
  // A hidden device is treated as not connected (requests, wakes, signals).
  void hideDevice(const QString& token, const QString& device, bool hidden);

  // Every visitor request waits this long before it is forwarded.
  void setLatencyMs(int ms) { latencyMs_ = ms; }
  // The relay answers every "/fs/" request itself with this status.
  void setPublicAnswer(std::optional<int> status) { publicAnswer_ = status; }
  void setHealthDelayMs(int ms) { healthDelayMs_ = ms; }
  void setTurnServers(OrderedJson servers) { turnServers_ = std::move(servers); }

  const std::vector<Forwarded>& forwarded() const { return forwarded_; }
  const std::vector<Wake>& wakes() const { return wakes_; }
  // Method and target of every visitor request, in arrival order.
  const std::vector<QString>& visits() const { return visits_; }
  // Frames an agent sent for requests no visitor waits for any more.
  int strayFrames() const { return strayFrames_; }
  // How each answer ended, in arrival order: ResponseEnd or Error.
  const std::vector<TunnelFrameType>& answerEndings() const { return endings_; }
  // Bytes of response frames waiting in the relay for their visitors.
  qint64 queuedBytes() const;

 private:
  struct Answer;
  struct Agent;

  void onSocket(QSslSocket* socket);
  void routeFirstRequest(QSslSocket* socket);
  void onAgentSocket(QWebSocket* ws);
  void onAgentMessage(Agent* agent, const QByteArray& message);
  void onAgentGone(Agent* agent);
  // Reads a paused agent's socket again once its answers have drained.
  void resumeIfDrained(Agent* agent);
  void onSignal(Agent* from, QByteArrayView payload);
  Agent* findAgent(const QString& token, const QString& device) const;
  std::vector<Agent*> agentsOf(const QString& token) const;
  void sendTo(Agent* agent, const QByteArray& frame);
  QCoro::Task<bool> roomToAgent(QPointer<QWebSocket> ws);
  QCoro::Task<void> sleep(int ms);

  QCoro::Task<void> serveVisitor(HttpExchange& ex);
  QCoro::Task<void> forward(HttpExchange& ex, Agent* agent, std::string path, std::string prefix);

  class Listener : public QTcpServer {
   public:
    explicit Listener(RelayStandIn& owner) : owner_(owner) {}

   protected:
    void incomingConnection(qintptr descriptor) override;

   private:
    RelayStandIn& owner_;
  };

  test::TestTlsIdentity tls_;
  Listener server_{*this};
  QWebSocketServer wsServer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  WakeupSet waits_;
  std::set<QString> tokens_;
  bool acceptAll_ = false;
  AgentMode agentMode_ = AgentMode::Accept;
  int agentAttempts_ = 0;
  std::vector<std::unique_ptr<Agent>> agents_;
  std::set<std::pair<QString, QString>> hidden_;
  std::vector<QPointer<QSslSocket>> stalled_;
  std::vector<QPointer<QSslSocket>> upgrading_;  // handed to the WebSocket server, not yet upgraded
  int latencyMs_ = 0;
  std::optional<int> publicAnswer_;
  int healthDelayMs_ = 0;
  OrderedJson turnServers_ = OrderedJson::array();
  std::vector<Forwarded> forwarded_;
  std::vector<Wake> wakes_;
  std::vector<QString> visits_;
  int strayFrames_ = 0;
  std::vector<TunnelFrameType> endings_;
};

}  // namespace ql::fake
