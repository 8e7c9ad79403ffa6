#include "host/host_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace ql::host {
namespace {

class IniHostSettings : public HostSettings {
 public:
  explicit IniHostSettings(const QString& path) : settings_(path, QSettings::IniFormat) {}

  std::optional<std::uint32_t> readDword(const std::string& name) override {
    settings_.sync();
    QVariant v = settings_.value(key(name));
    if (!v.isValid()) return std::nullopt;
    // INI keeps text: only a plain decimal number counts, as only a DWORD
    // value would in the registry.
    bool ok = false;
    uint n = v.toString().trimmed().toUInt(&ok, 10);
    if (!ok || v.typeId() == QMetaType::QStringList) return std::nullopt;
    return static_cast<std::uint32_t>(n);
  }

  bool writeDword(const std::string& name, std::uint32_t value) override {
    settings_.setValue(key(name), static_cast<uint>(value));
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }

 private:
  static QString key(const std::string& name) { return "QuilVPN/" + QString::fromStdString(name); }
  QSettings settings_;
};

}  // namespace

std::unique_ptr<HostSettings> MakeIniHostSettings(const std::string& path) {
  return std::make_unique<IniHostSettings>(QString::fromStdString(path));
}

std::unique_ptr<HostSettings> MakeIniHostSettings() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return MakeIniHostSettings((base + "/QuilVPN/host.ini").toStdString());
}

}  // namespace ql::host
