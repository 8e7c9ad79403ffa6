#include "paste_helper/paste_config.h"

#include <QSettings>
#include <QStandardPaths>

namespace ql::paste {

namespace {

QString key(const QString& name) { return QStringLiteral("Paste/") + name; }

}  // namespace

QString pasteConfigPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QuilVPN/paste.ini");
}

bool WritePasteConfig(const QString& imageFormat, const QString& textFormat) {
  QSettings settings(pasteConfigPath(), QSettings::IniFormat);
  settings.setValue(key(QLatin1String(kImageFormatKey)), imageFormat);
  settings.setValue(key(QLatin1String(kTextFormatKey)), textFormat);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

QString ReadPasteSetting(const QString& name, const QString& fallback) {
  const QSettings settings(pasteConfigPath(), QSettings::IniFormat);
  const QVariant value = settings.value(key(name));
  // A hand-edited "a, b" reads as a list: no single text, as a value of
  // another type would be in the registry.
  if (!value.isValid() || value.typeId() != QMetaType::QString) return fallback;
  return value.toString();
}

}  // namespace ql::paste
