#include "app/core/capture/resource_addresses.h"

#include "common/ip_address.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <coroutine>
#include <memory>
#include <utility>

namespace ql {

namespace {

// Resumes the waiting coroutine from the event loop once the lookup ends or
// its time is up, whichever comes first.
struct LookupState {
  std::coroutine_handle<> waiter;
  QList<QHostAddress> addresses;
  bool done = false;
  int id = -1;
  QObject* context = nullptr;  // holds the lookup's callbacks

  void finish(const std::shared_ptr<LookupState>& self, QList<QHostAddress> found) {
    if (done) return;
    done = true;
    addresses = std::move(found);
    // Ends the other callback; the state lives on in the posted call.
    context->deleteLater();
    // Resumed by a posted call, never inside Qt's own callback.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
          if (auto handle = std::exchange(self->waiter, {})) handle.resume();
        },
        Qt::QueuedConnection);
  }
};

// Holds a raw pointer into the state the waiting frame owns: GCC 12 may copy
// an awaiter temporary bitwise around the suspension, which would corrupt a
// shared_ptr member's count.
struct LookupAwaiter {
  LookupState* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  QList<QHostAddress> await_resume() const { return state->addresses; }
};

// Starts the lookup and its time limit. The closures are made here, outside
// any coroutine: GCC 12 may copy a closure's shared_ptr bitwise around a
// suspension.
std::shared_ptr<LookupState> startLookup(const QString& name, std::chrono::milliseconds limit) {
  auto state = std::make_shared<LookupState>();
  // Owns the callbacks: gone once the lookup is over, which stops the timer.
  auto* context = new QObject();
  state->context = context;
  state->id = QHostInfo::lookupHost(name, context, [state](const QHostInfo& info) {
    state->finish(state, info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
  });
  QTimer::singleShot(limit, context, [state] {
    QHostInfo::abortHostLookup(state->id);
    state->finish(state, {});
  });
  return state;
}

}  // namespace

QCoro::Task<QList<QHostAddress>> SystemHostLookup::addressesOf(QString name) {
  const std::shared_ptr<LookupState> state = startLookup(name, limit_);
  co_return co_await LookupAwaiter{state.get()};
}

QCoro::Task<std::optional<QHostAddress>> PublicResourceAddresses::addressFor(QString host) {
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  QList<QHostAddress> candidates;
  if (QHostAddress literal; literal.setAddress(host)) {
    candidates << literal;
  } else {
    candidates = co_await lookup_.addressesOf(host);
  }
  for (const QHostAddress& address : candidates) {
    if (isPublicAddress(address)) co_return address;
  }
  co_return std::nullopt;
}

}  // namespace ql
