#include "host/application/host_settings.h"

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

  std::optional<QByteArray> readBytes(const std::string& section, const std::string& name) override {
    settings_.sync();
    QVariant v = settings_.value(bytesKey(section, name));
    // Only what was stored as bytes counts, as only a binary value would in
    // the registry.
    if (!v.isValid() || v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
  }

  bool writeBytes(const std::string& section, const std::string& name, const QByteArray& value) override {
    settings_.setValue(bytesKey(section, name), value);
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }

 private:
  static QString key(const std::string& name) { return "QuilVPN/" + QString::fromStdString(name); }
  // Names come from outside (client identifiers): the characters QSettings
  // takes as group separators, the escape character itself and every byte
  // outside printable ASCII (a name need not be valid UTF-8) are escaped, so
  // two names never meet in one key. The empty name gets a key no other name
  // can have.
  static QString bytesKey(const std::string& section, const std::string& name) {
    std::string escaped;
    for (char c : name) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '%' || c == '/' || c == '\\' || u < 0x21 || u > 0x7e) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        escaped += '%';
        escaped += kHex[u >> 4];
        escaped += kHex[u & 15];
      } else {
        escaped += c;
      }
    }
    if (escaped.empty()) escaped = "%";
    return QString::fromStdString(section) + "/" + QString::fromLatin1(escaped.data(), escaped.size());
  }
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
