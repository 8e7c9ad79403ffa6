#include "app/core/storage/secret_service_probe.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <memory>

namespace ql {

QCoro::Task<bool> DBusSecretServiceProbe::answers(std::chrono::milliseconds limit) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return false;
  const QDBusMessage ping = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  // The bus ends the call with a NoReply error once the limit has passed.
  const std::unique_ptr<QDBusPendingCallWatcher> watcher =
      std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(ping, static_cast<int>(limit.count())));
  if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
  co_return !watcher->isError();
}

}  // namespace ql
