#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

namespace ql {

// One program as the host lists it.
struct InstalledApp {
  QString packageName;  // an executable's file name or full path
  QString appName;      // the name shown
  std::int64_t uid = 0;

  // Reads {"packageName": text, "appName": text, "uid": integer, "isSystem":
  // bool or absent}; throws HostResultError for a missing key or a value of
  // another type ("isSystem" is checked, not kept).
  static InstalledApp fromMap(const QVariant& map);
  bool operator==(const InstalledApp&) const = default;
};

}  // namespace ql
