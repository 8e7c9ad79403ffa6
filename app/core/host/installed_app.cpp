/*
 * Builds an InstalledApp from a host's map and throws at the first field of a wrong type, so no
 * half-filled record is returned.
 */
#include "app/core/host/installed_app.h"

#include "app/core/host/host_channel.h"

namespace ql {

InstalledApp InstalledApp::fromMap(const QVariant& value) {
  if (!isMap(value)) throw HostResultError("program record: not a map");
  const QVariantMap m = value.toMap();
  auto text = [&](const char* key) {
    // A missing key yields an invalid QVariant, which fails the text check like a wrong type does.
    const QVariant v = m.value(QLatin1String(key));
    if (!isText(v)) throw HostResultError(std::string("program record: \"") + key + "\" is not a text");
    return v.toString();
  };
  InstalledApp app;
  app.packageName = text("packageName");
  app.appName = text("appName");
  const QVariant uid = m.value(QStringLiteral("uid"));
  if (!isInteger(uid)) throw HostResultError("program record: \"uid\" is not an integer");
  app.uid = uid.toLongLong();
  const QVariant isSystem = m.value(QStringLiteral("isSystem"));
  // Absent and null both pass here.
  if (!isNone(isSystem) && !isBool(isSystem)) {
    throw HostResultError("program record: \"isSystem\" is not a bool");
  }
  return app;
}

}  // namespace ql
