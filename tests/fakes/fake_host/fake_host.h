#pragma once

#include "app/core/host/host_calls.h"
#include "app/core/host/host_channel.h"

#include <QPromise>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ql::test {

// Stands in for the desktop host on both channels. Every method call is
// recorded and answered on a later turn of the event loop, like the real
// host's answers: by a handler or fixed answer set for the method, else
// "not implemented". A held method keeps its callers waiting until the test
// releases them, so tests can order answers and events as they like. It also
// calls the application as the host does on "quilvpn/tray" (`callApp`).
class FakeHost final : public HostChannel, public HostEventChannel, public HostCallReceiver {
 public:
  struct Call {
    QString method;
    QVariantMap args;
  };
  using Handler = std::function<HostOutcome(const QVariantMap& args)>;

  // ---- Method channel ----
  QCoro::Task<HostOutcome> invoke(QString method, QVariantMap args) override;

  // Every later call of `method` gets `outcome`.
  void answer(const QString& method, HostOutcome outcome);
  // Shorthand for a result.
  void answerValue(const QString& method, QVariant value) { answer(method, HostOutcome::ok(std::move(value))); }
  // The next call of `method` gets `outcome`; queued answers go before the
  // fixed one.
  void answerOnce(const QString& method, HostOutcome outcome);
  void handle(const QString& method, Handler handler);
  // Calls of `method` wait until `release`.
  void hold(const QString& method);
  // Later calls of `method` are answered as usual again; calls already
  // waiting still wait for `release`.
  void unhold(const QString& method) { held_[method] = false; }
  // Answers the oldest waiting call of `method`; false when none waits.
  bool release(const QString& method, HostOutcome outcome);
  int waiting(const QString& method) const;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(const QString& method) const;
  int count(const QString& method) const { return static_cast<int>(callsOf(method).size()); }
  void clearCalls() { calls_.clear(); }

  // ---- Event channel ("quilvpn/vpn_status") ----
  Subscription listen(std::function<void(const QVariant&)> onEvent, std::function<void(const HostOutcome&)> onError,
                      std::function<void()> onDone) override;
  // When set, a new listener gets this word at once, as the real host sends
  // its current word.
  void sendOnListen(std::optional<QString> word) { onListen_ = std::move(word); }
  void pushStatus(const QVariant& event);
  void pushStatusError(const HostOutcome& error);
  void endStatus();
  int statusListeners() const { return static_cast<int>(listeners_->size()); }

  // ---- The host's calls on "quilvpn/tray" ----
  void setCallHandler(CallHandler handler) override { callHandler_ = std::move(handler); }
  bool answersCalls() const { return static_cast<bool>(callHandler_); }
  // Calls the application on a later turn of the event loop, as the real
  // channel delivers; "not implemented" when it installed no handler.
  QCoro::Task<HostOutcome> callApp(QString method, QVariantMap args = {});

 private:
  struct Listener {
    std::function<void(const QVariant&)> onEvent;
    std::function<void(const HostOutcome&)> onError;
    std::function<void()> onDone;
  };
  using Registry = std::map<unsigned long long, std::shared_ptr<Listener>>;

  HostOutcome outcomeFor(const QString& method, const QVariantMap& args);

  std::vector<Call> calls_;
  std::map<QString, HostOutcome> fixed_;
  std::map<QString, std::deque<HostOutcome>> once_;
  std::map<QString, Handler> handlers_;
  std::map<QString, bool> held_;
  std::map<QString, std::deque<std::shared_ptr<QPromise<HostOutcome>>>> waiting_;
  std::shared_ptr<Registry> listeners_ = std::make_shared<Registry>();
  unsigned long long nextListener_ = 0;
  std::optional<QString> onListen_;
  CallHandler callHandler_;
};

}  // namespace ql::test
