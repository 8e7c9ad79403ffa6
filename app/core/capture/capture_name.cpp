/*
 * Builds file names for captures from a date and time. Single captures get the bare stamp, made
 * unique through uniquePath; a series fixes its stamp once and tells its shots apart by a counter.
 */
#include "app/core/capture/capture_name.h"

#include "common/unique_path.h"

#include <QFileInfo>

#include <system_error>

namespace ql {
namespace {

// Two is a minimum width: 7 gives "07", while 100 keeps its three digits.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

bool existsOnDisk(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

}  // namespace

QString captureStamp(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day()) +
         QLatin1Char('_') + twoDigits(t.hour()) + QLatin1Char('-') + twoDigits(t.minute()) + QLatin1Char('-') +
         twoDigits(t.second());
}

QString captureFileName(const QDateTime& at, const QString& ext) { return captureStamp(at) + QLatin1Char('.') + ext; }

QString captureFileName(const QString& ext) { return captureFileName(QDateTime::currentDateTime(), ext); }

std::optional<std::string> freshCapturePath(const std::string& folder, const QDateTime& at, const QString& ext) {
  try {
    return uniquePath(folder, captureStamp(at).toStdString(), (QLatin1Char('.') + ext).toStdString());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// An empty `taken` is replaced by the disk check, so nextName can call `taken_` without testing
// it.
CaptureSeries::CaptureSeries(const QDateTime& at, Taken taken)
    : stamp_(captureStamp(at)), taken_(taken ? std::move(taken) : Taken(&existsOnDisk)) {}

// The counter is shared across folders and extensions: a "_01.jpg" is followed by "_02.mp4".
// Nothing is created here, so the name is free only as of the check.
std::string CaptureSeries::nextName(const std::string& folder, const QString& ext) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  std::string candidate;
  do {
    ++counter_;
    candidate = base + (stamp_ + QLatin1Char('_') + twoDigits(counter_) + QLatin1Char('.') + ext).toStdString();
  } while (taken_(candidate));
  return candidate;
}

}  // namespace ql
