#include "app/core/desktop/share_sheet.h"

#include "app/core/desktop/system_opener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>

namespace ql {

FileManagerShareSheet::FileManagerShareSheet(SystemOpener& fallback, QString service, QObject* parent)
    : QObject(parent), fallback_(fallback), service_(std::move(service)) {}

void FileManagerShareSheet::shareFile(const QString& path) {
  const QUrl uri = openerUriFor(path);
  if (uri.isEmpty()) return;
  const QString folder = QFileInfo(uri.toLocalFile()).absolutePath();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    (void)fallback_.openPath(folder);
    emit handled(false);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(service_, QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{uri.toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
    watcher->deleteLater();
    const bool shown = !watcher->isError();
    if (!shown) (void)fallback_.openPath(folder);
    emit handled(shown);
  });
}

}  // namespace ql
