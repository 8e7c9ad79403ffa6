#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Records read from the account service's answers. Each fromJson throws
// BillingFormatError when a required key is missing or any key has the wrong
// type; absent optional keys take the defaults noted beside the members.
namespace ql {

// One row of an account's device list, and the answer of a rename.
struct BillingAccountDevice {
  qint64 deviceId = 0;
  std::optional<QString> name;
  QString ip;
  bool isCurrent = false;  // the device that made the request
  QString status = QStringLiteral("active");

  static BillingAccountDevice fromJson(const nlohmann::ordered_json& json);
  bool operator==(const BillingAccountDevice&) const = default;
};

struct BillingAccount {
  QString email;
  std::optional<QString> contactEmail;
  bool hasPassword = false;
  bool isAdmin = false;
  std::optional<QString> fsDavSecret;
  std::optional<QString> uiLocale;
  std::optional<QString> preferredFsRelay;
  QList<BillingAccountDevice> devices;

  static BillingAccount fromJson(const nlohmann::ordered_json& json);
  bool operator==(const BillingAccount&) const = default;
};

// This device as the service knows it.
struct BillingDevice {
  qint64 deviceId = 0;
  QString status = QStringLiteral("active");
  // The WireGuard configuration file text of the device's managed server.
  std::optional<QString> config;

  static BillingDevice fromJson(const nlohmann::ordered_json& json);
  bool operator==(const BillingDevice&) const = default;
};

// A server the service offers.
struct AppServer {
  qint64 id = 0;
  QString name;
  QString kind = QStringLiteral("config");
  QString config;  // a share link or a WireGuard configuration file text
  qint64 weight = 1;
  std::optional<QString> region;
  bool isForeign = false;
  QString group;  // trimmed
  bool perDevice = false;
  bool isWhitelist = false;
  bool isProxy = false;

  static AppServer fromJson(const nlohmann::ordered_json& json);
  bool operator==(const AppServer&) const = default;
};

// The service-wide banner.
struct SystemMessage {
  bool active = false;
  QString text;
  std::optional<qint64> id;

  bool show() const { return active && !text.trimmed().isEmpty(); }

  static SystemMessage fromJson(const nlohmann::ordered_json& json);
  bool operator==(const SystemMessage&) const = default;
};

// A relay the file server may use for remote access.
struct FsRelay {
  QString host;    // trimmed
  QString region;  // trimmed
  qint64 weight = 1;

  static FsRelay fromJson(const nlohmann::ordered_json& json);
  bool operator==(const FsRelay&) const = default;
};

// One entry of the catalogue of Russian applications.
struct RuApp {
  QString package;  // trimmed; empty when the entry has none

  static RuApp fromJson(const nlohmann::ordered_json& json);
  bool operator==(const RuApp&) const = default;
};

// The answer to following a contact-address change link.
struct ContactChangeResult {
  bool applied = false;
  std::optional<QString> contactEmail;
  std::optional<QString> waitingFor;

  static ContactChangeResult fromJson(const nlohmann::ordered_json& json);
  bool operator==(const ContactChangeResult&) const = default;
};

}  // namespace ql
