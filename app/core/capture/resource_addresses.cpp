#include "app/core/capture/resource_addresses.h"

#include "common/ip_address.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <array>
#include <coroutine>
#include <memory>
#include <utility>

namespace ql {

namespace {

struct Range {
  const char* network;
  int prefix;
};

bool inAny(const QHostAddress& address, const Range* begin, const Range* end) {
  for (const Range* r = begin; r != end; ++r) {
    if (address.isInSubnet(QHostAddress(QString::fromLatin1(r->network)), r->prefix)) return true;
  }
  return false;
}

// Private, carrier-grade NAT, loopback, link-local, "this network",
// multicast and reserved come from the common address classes; the
// special-purpose ranges that are unicast but lead nowhere on the internet
// are added here.
bool isPublicIpv4(quint32 ip) {
  if (!isUnicastIpv4(ip) || isPrivateOrCgnatIpv4(ip)) return false;
  static const std::array<Range, 6> kSpecialPurpose{{
      {"192.0.0.0", 24},     // protocol assignments
      {"192.0.2.0", 24},     // documentation
      {"192.88.99.0", 24},   // 6to4 relay anycast
      {"198.18.0.0", 15},    // benchmarking
      {"198.51.100.0", 24},  // documentation
      {"203.0.113.0", 24},   // documentation
  }};
  const QHostAddress address(ip);
  return !inAny(address, kSpecialPurpose.data(), kSpecialPurpose.data() + kSpecialPurpose.size());
}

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

bool isPublicAddress(const QHostAddress& address) {
  if (address.isNull()) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) return isPublicIpv4(address.toIPv4Address());
  if (address.protocol() != QAbstractSocket::IPv6Protocol) return false;

  const Q_IPV6ADDR a = address.toIPv6Address();
  const auto embeddedV4 = [&](int at) {
    return (quint32(a[at]) << 24) | (quint32(a[at + 1]) << 16) | (quint32(a[at + 2]) << 8) | quint32(a[at + 3]);
  };
  const QHostAddress bare(a);  // without a scope
  if (bare.isInSubnet(QHostAddress(QStringLiteral("::ffff:0:0")), 96)) return isPublicIpv4(embeddedV4(12));
  if (bare.isInSubnet(QHostAddress(QStringLiteral("64:ff9b::")), 96)) return isPublicIpv4(embeddedV4(12));
  if (bare.isInSubnet(QHostAddress(QStringLiteral("2002::")), 16)) return isPublicIpv4(embeddedV4(2));
  if (!bare.isInSubnet(QHostAddress(QStringLiteral("2000::")), 3)) return false;
  static const std::array<Range, 5> kNotPublic{{
      {"2001::", 32},      // Teredo
      {"2001:10::", 28},   // ORCHID
      {"2001:20::", 28},   // ORCHIDv2
      {"2001:db8::", 32},  // documentation
      {"3fff::", 20},      // documentation
  }};
  return !inAny(bare, kNotPublic.data(), kNotPublic.data() + kNotPublic.size());
}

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
