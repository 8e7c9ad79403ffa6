#include "app/core/diagnostics/app_restarter.h"

#include "app/core/diagnostics/error_reporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace ql {

AppRestarter::AppRestarter(ErrorReporter& reporter, Relaunch relaunch, const Clock& clock, QObject* parent)
    : QObject(parent), reporter_(reporter), relaunch_(std::move(relaunch)), clock_(clock) {}

QString AppRestarter::stampPath() const {
  const QString folder = reporter_.logFolder();
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kStampName);
}

std::optional<qint64> AppRestarter::readStamp() const {
  const QString path = stampPath();
  if (path.isEmpty()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Local time in ISO-8601 form; more than three fraction digits are read too.
  const QDateTime at = QDateTime::fromString(QString::fromUtf8(file.read(256)).trimmed(), Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch();
}

QCoro::Task<bool> AppRestarter::allowedNow() {
  std::optional<qint64> last = lastRestartMs_;
  if (!last) last = readStamp();
  co_return !last || clock_.nowMs() - *last >= kMinGapMs;
}

QCoro::Task<bool> AppRestarter::restart(QString reason) {
  if (!co_await allowedNow()) co_return false;
  const qint64 now = clock_.nowMs();
  lastRestartMs_ = now;
  const QString stamp = stampPath();
  if (!stamp.isEmpty()) {
    QSaveFile file(stamp);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime).toString(Qt::ISODateWithMs).toUtf8());
      file.commit();
    }
  }
  const QString where = QString::fromLatin1(kWhere);
  reporter_.note(QStringLiteral("Автоперезапуск приложения: ") + reason, where);
  // The note is on disk before the process may end.
  QPointer<ErrorReporter> reporter(&reporter_);
  QPointer<AppRestarter> self(this);
  co_await reporter_.flushed();
  if (!reporter || !self) co_return false;
  const Status started = relaunch_ ? relaunch_() : Status::failure("the host cannot start the program again");
  if (!started.ok()) {
    reporter_.note(QStringLiteral("Автоперезапуск не удался: ") + QString::fromStdString(started.error()), where);
    co_return false;
  }
  co_return true;
}

}  // namespace ql
