#pragma once

#include "app/core/host/host_channel.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ql {

class ErrorLog;

// The end of "quilvpn/tray" where the desktop host calls the application
// (tray menu items, floating buttons, a link handed over by a later start).
// The application answers on that channel only: "quilvpn/vpn" is the host's
// (one handler per channel name), so nothing here may take it over.
// MessengerHost is the product's; FakeHost (tests/fakes/fake_host) lets a
// test call the application.
class HostCallReceiver {
 public:
  // Answers one call; runs on the event loop.
  using CallHandler = std::function<QCoro::Task<HostOutcome>(QString method, QVariantMap args)>;
  virtual ~HostCallReceiver() = default;
  // Every later call goes to `handler` (empty: none; calls then answer "not
  // implemented").
  virtual void setCallHandler(CallHandler handler) = 0;
};

// The application's table of host calls: one handler per method, each
// registered by the part of the application that answers it (the deep links
// "openLink"; the tray bridge its menu and button calls). A method nobody
// handles goes to the fallback handler when one is registered (the tray
// bridge answers every other name with null), else answers "not
// implemented". A handler that throws answers the platform error "error"
// with the failure's text, which also goes to the error log.
class HostCalls {
 public:
  using MethodHandler = std::function<QCoro::Task<HostOutcome>(QVariantMap args)>;

  explicit HostCalls(std::weak_ptr<ErrorLog> errors = {});
  ~HostCalls();
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;

  // Answers the receiver's calls from now on; null detaches.
  void attach(HostCallReceiver* receiver);
  // `method` goes to `handler` while the returned subscription lives; a
  // later registration of the same method takes its place.
  [[nodiscard]] Subscription on(const QString& method, MethodHandler handler);
  // Every method without a handler of its own goes to `handler` while the
  // returned subscription lives; a later fallback takes its place.
  using FallbackHandler = std::function<QCoro::Task<HostOutcome>(QString method, QVariantMap args)>;
  [[nodiscard]] Subscription otherwise(FallbackHandler handler);
  bool handles(const QString& method) const { return handlers_->count(method) != 0; }
  // One call, as the receiver delivers it.
  QCoro::Task<HostOutcome> dispatch(QString method, QVariantMap args);

 private:
  struct Entry {
    MethodHandler handler;
    std::uint64_t id = 0;
  };
  using Table = std::map<QString, Entry>;

  std::weak_ptr<ErrorLog> errors_;
  struct Fallback {
    FallbackHandler handler;
    std::uint64_t id = 0;
  };

  std::shared_ptr<Table> handlers_ = std::make_shared<Table>();
  std::shared_ptr<Fallback> fallback_ = std::make_shared<Fallback>();
  std::uint64_t nextId_ = 0;
  HostCallReceiver* receiver_ = nullptr;
};

}  // namespace ql
