#pragma once

// The relay tunnel agent of one token: keeps one outbound WebSocket to a
// relay, serves the visitors' requests that arrive on it as tunnel frames,
// and carries wakes and peer signals. Beside the tunnel it posts wakes when
// this device's folder changed, asks the relay whether it can reach this
// device, and measures a relay's response time.
//
// Requests are served in process: each tunnelled request becomes a
// TunnelExchange handed to the `server` handler (the slot's
// WebDavServer::handle), with the forwarding headers an HTTP replay to the
// server's loopback port would carry. So the server's own pipeline (slot
// check, Basic authentication, read-only, a share's base folder) applies to
// every tunnelled request exactly as to a direct one, without a second
// connection per request.
//
// The agent knows nothing of its owner: it reports through the callbacks of
// its parameters only. Callbacks must not destroy the agent (the owner may
// `deleteLater` it). Once stopped it is not started again; the owner makes a
// new one.

#include "app/core/http/http_client.h"
#include "app/core/http/http_connection.h"
#include "app/core/relay/relay_agent_settings.h"
#include "app/core/relay/tunnel_frame.h"
#include "app/core/relay/wakeup.h"
#include "app/core/state/error_notes.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/state/timer_source.h"
#include "app/core/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QWebSocket;

namespace ql {

class TunnelExchange;
class TunnelLink;

// Fixed for the agent's life.
struct RemoteAccessAgentParams {
  QString deviceKey;   // "device" of the connection; "folder" for a share agent
  QString deviceName;  // "name"
  QString lang;        // "lang"
  // Serves each tunnelled request (the slot's WebDavServer::handle). The
  // owner keeps what it refers to alive until the agent is stopped.
  HttpHandler server;
  std::function<void(const QString& relay)> onRelay;  // after every successful connect
  QString preferredRelay;                             // used alone when it is in `relays`
  QStringList relays;                                 // "host" or "host:port"
  QString slotAddress;                                // "X-QuilVPN-Slot-Addr" of every request; empty: none
  QString token;                                      // the relay token (a share's token for a share agent)

  // Share links: the visitor's Authorization is replaced by these
  // credentials, and the request is confined to `baseSubpath`.
  QString authUser;
  QString authPass;
  QString baseSubpath;
  bool readOnly = false;
  bool share = false;  // "share=1": the token names a folder share
  // False: "sync=0" (the relay refuses sync requests to this device) and no
  // wakes are posted.
  bool syncEnabled = true;

  std::function<void()> onConnected;
  std::function<void()> onDisconnected;  // an established connection ended
  std::function<void()> onRelayReachable;
  std::function<void(const QString& relay)> onRelayUnreachable;
  std::function<void()> onWake;
  std::function<void(const OrderedJson& signal)> onP2pSignal;
};

// What the agent runs on; tests swap clock and timers for hand-moved ones.
struct RemoteAccessAgentEnvironment {
  RelayAgentSettings settings;
  TimerSource* timers = &QtTimerSource::instance();
  const MonotonicClock* clock = &SteadyClock::instance();
  ErrorNotes* notes = &ErrorNotes::standard();
};

class RemoteAccessAgent : public QObject {
  Q_OBJECT
 public:
  using Params = RemoteAccessAgentParams;
  using Environment = RemoteAccessAgentEnvironment;

  static constexpr qint64 kConnectTimeoutMs = 20'000;
  static constexpr qint64 kPingIntervalMs = 30'000;
  static constexpr qint64 kBusyRecheckMs = 5'000;
  static constexpr qint64 kMinBackoffMs = 1'000;
  static constexpr qint64 kMaxBackoffMs = 30'000;
  static constexpr qint64 kStableConnectionMs = 35'000;
  static constexpr qint64 kStaleAfterMs = 240'000;
  static constexpr qint64 kDeadAttemptMs = 60'000;
  static constexpr qint64 kWakeRepeatMs = 12'000;
  static constexpr qint64 kWakeLimitMs = 4'000;
  static constexpr qint64 kProbeLimitMs = 8'000;
  static constexpr qint64 kHealthLimitMs = 4'000;
  static constexpr qint64 kUnreachableMs = qint64(1) << 30;
  // Larger messages from the relay end the connection instead of filling
  // memory; the relay's body frames are far smaller.
  static constexpr quint64 kMaxIncomingMessage = 64 * 1024 * 1024;
  // A peer signal (an offer, an answer, a candidate) is a few kilobytes; a
  // larger one is dropped unread, since reading it would hold the event
  // loop that runs the whole application.
  static constexpr qsizetype kMaxSignalBytes = 256 * 1024;

  explicit RemoteAccessAgent(Params params, Environment env = {}, QObject* parent = nullptr);
  ~RemoteAccessAgent() override;

  // Starts connecting (when not yet running) and returns at once.
  void start();
  // Stops for good: timers cancelled, the tunnel and its requests dropped;
  // completes once the old socket has closed. Calls no callback.
  QCoro::Task<void> stop();
  // Reconnects soon with the shortest delay (a connected agent only re-arms
  // its timer).
  void kick();
  // Drops the socket and its requests, waits for it to close, then
  // reconnects on the back-off schedule.
  QCoro::Task<void> forceReconnect();

  // Connected, but nothing heard from the relay for more than 240 s.
  bool looksStale() const;
  // Running, yet neither connected, nor waiting to reconnect, nor in a
  // connect attempt younger than 60 s.
  bool looksDead() const;
  static bool isStaleFor(bool socketPresent, std::optional<qint64> lastReceivedMs, qint64 nowMs);
  static bool isDeadFor(bool running, bool socketPresent, bool reconnectPending, std::optional<qint64> attemptStartMs,
                        qint64 nowMs);

  // Sends a peer signal (frame 10, request id 0); false without a socket or
  // when the signal cannot be encoded.
  bool sendP2pSignal(const OrderedJson& signal);
  // Posts wakes to the relays now and once more 12 s after the last call.
  void notifyIndexChanged();
  // Whether the relay reaches this device: false for 404 and 502, true for
  // any other answer, none when the relay does not answer in time or the
  // agent has no relay yet.
  QCoro::Task<std::optional<bool>> probeAddressable();
  // Acts on one frame received from the relay.
  void dispatchFrame(std::uint8_t type, std::uint32_t requestId, QByteArrayView payload);

  // The relays to try, in order: the non-blank entries (repeats dropped), or
  // the fallback host when none is left; the preferred relay alone when it
  // is among them.
  static QStringList orderedRelays(const QStringList& relays, const QString& preferredRelay,
                                   const RelayAgentSettings& settings = {});
  // Milliseconds until GET /fs-relay-health answered 200..499, else
  // kUnreachableMs.
  static QCoro::Task<qint64> pingRelayHealth(QString host, Environment env = {});

  bool running() const { return running_; }
  bool connected() const { return socket_ != nullptr; }
  bool reconnectPending() const;
  QString currentRelay() const { return currentRelay_; }
  // A connect attempt is under way, or a ping waits for its answer (tests
  // that move the clock by hand let the loop catch up on these).
  bool connecting() const { return connecting_; }
  bool pingOutstanding() const { return pingUnanswered_; }
  // Requests being served.
  int openRequests() const { return static_cast<int>(exchanges_.size()); }

 private:
  QCoro::Task<void> connectStep();
  QCoro::Task<void> connectOnce();
  void failAttempt(const QString& relay);
  void scheduleReconnect();
  QStringList rankRelays() const;
  void adopt(QWebSocket* ws, const QString& relay);
  void onMessage(QWebSocket* ws, const QByteArray& message, bool binary);
  void onClosed(QWebSocket* ws);
  // Takes the socket away: link closed, requests aborted. Returns it, for
  // closing.
  QWebSocket* dropSocket();
  QCoro::Task<void> closeQuietly(QWebSocket* ws);
  void armPing();
  void onPingDue();
  void send(TunnelFrameType type, std::uint32_t requestId, const QByteArray& payload);

  void startExchange(std::uint32_t requestId, const TunnelRequestHead& head);
  HttpRequest localRequest(const TunnelRequestHead& head) const;
  QCoro::Task<void> serveExchange(std::shared_ptr<TunnelExchange> exchange);
  void forget(const std::shared_ptr<TunnelExchange>& exchange);

  void postWake();
  QCoro::Task<void> fireAndForgetPost(QUrl url);
  QNetworkAccessManager* http();
  QNetworkRequest httpRequest(const QUrl& url) const;
  void callback(const std::function<void()>& cb);
  // `text` fit for a log: credentials and the token masked.
  std::string logSafe(const QString& text) const;

  const Params params_;
  const Environment env_;
  WakeupSet waits_;

  bool running_ = false;
  QWebSocket* socket_ = nullptr;
  std::shared_ptr<TunnelLink> link_;
  QPointer<QWebSocket> attemptSocket_;
  std::vector<std::pair<QByteArray, bool>> early_;  // messages of the attempt's socket before it is adopted
  QStringList ordered_;
  int nextIndex_ = 0;
  qint64 backoffMs_ = kMinBackoffMs;
  std::unique_ptr<OneShotTimer> reconnectTimer_;
  bool connecting_ = false;
  std::optional<qint64> attemptStart_;
  int preferredFailures_ = 0;
  bool unreachableReported_ = false;
  QString currentRelay_;
  std::optional<qint64> connectedAt_;
  std::optional<qint64> lastReceived_;
  std::unique_ptr<OneShotTimer> pingTimer_;
  bool pingUnanswered_ = false;
  std::unique_ptr<OneShotTimer> wakeTimer_;
  std::map<std::uint32_t, std::shared_ptr<TunnelExchange>> exchanges_;
  // The probes' manager (their replies are worked through the agent's
  // timers); wakes are bounded calls of their own.
  std::unique_ptr<HttpClient> http_;
  // Ends first in the destructor: work of the agent that wakes up after
  // finds it gone.
  Lifetime life_;
};

}  // namespace ql
