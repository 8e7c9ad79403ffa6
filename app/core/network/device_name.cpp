#include "app/core/network/device_name.h"

#include <QSysInfo>

namespace ql {
namespace {

constexpr qsizetype kMaxNameLength = 64;

// The first 64 characters, without halving a character that needs two UTF-16
// units (the lone half would reach the service as a replacement character).
QString cut(const QString& name) {
  if (name.size() <= kMaxNameLength) return name;
  const qsizetype end = name.at(kMaxNameLength - 1).isHighSurrogate() && name.at(kMaxNameLength).isLowSurrogate()
                            ? kMaxNameLength - 1
                            : kMaxNameLength;
  return name.left(end);
}

bool isLocalhost(const QString& name) { return name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0; }

}  // namespace

QString computerNameFrom(const QString& rawHostName) {
  const QString name = rawHostName.trimmed();
  if (name.isEmpty() || isLocalhost(name)) return QString();
  return cut(name);
}

QString windowsComputerName() {
  try {
    return computerNameFrom(QSysInfo::machineHostName());
  } catch (...) {
    return QString();
  }
}

QString defaultDeviceName(const QString& clientId, const std::function<QString()>& computerName) {
  const QString computer = computerName ? computerName() : QString();
  if (!computer.isEmpty()) return computer;
  return QStringLiteral("Quillon Link ") + clientId.left(4);
}

QString pickDeviceName(const QString& clientId, const QString& candidate,
                       const std::function<QString()>& computerName) {
  const QString name = candidate.trimmed();
  if (!name.isEmpty() && !isLocalhost(name)) return cut(name);
  return defaultDeviceName(clientId, computerName);
}

bool isAutoDeviceName(const QString& name) {
  const QString trimmed = name.trimmed();
  for (const char* prefix : {"Quillon Link ", "Quillon VPN ", "QuilVPN "}) {
    if (trimmed.startsWith(QLatin1String(prefix))) return true;
  }
  return false;
}

}  // namespace ql
