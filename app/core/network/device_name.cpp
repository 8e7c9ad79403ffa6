#include "app/core/network/device_name.h"

#include <QSysInfo>

namespace ql {
namespace {

constexpr qsizetype kMaxNameLength = 64;

bool isLocalhost(const QString& name) {
  return name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString computerNameFrom(const QString& rawHostName) {
  const QString name = rawHostName.trimmed();
  if (name.isEmpty() || isLocalhost(name)) return QString();
  return name.left(kMaxNameLength);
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
  if (!name.isEmpty() && !isLocalhost(name)) return name.left(kMaxNameLength);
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
