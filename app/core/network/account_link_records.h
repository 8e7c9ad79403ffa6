#pragma once

#include "app/core/network/billing_records.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Records of sign-in and device linking. fromJson throws BillingFormatError on
// a missing required key or a key of the wrong type.
namespace ql {

struct AppLoginResult {
  BillingDevice device;
  QString accountEmail;
  QString accessToken;
  QString refreshToken;

  static AppLoginResult fromJson(const nlohmann::ordered_json& json);
  bool operator==(const AppLoginResult&) const = default;
};

struct LinkIdentityResult {
  QString accountEmail;
  QString accessToken;
  QString refreshToken;

  static LinkIdentityResult fromJson(const nlohmann::ordered_json& json);
  bool operator==(const LinkIdentityResult&) const = default;
};

// A link code shown on one device and entered (or scanned) on another.
struct AppLinkCode {
  QString code;
  QString secret;
  QString payload;
  qint64 expiresIn = 120;  // seconds

  static AppLinkCode fromJson(const nlohmann::ordered_json& json);
  bool operator==(const AppLinkCode&) const = default;
};

struct AppLinkPoll {
  QString status = QStringLiteral("pending");
  QString deviceName;
  std::optional<AppLoginResult> login;

  static AppLinkPoll fromJson(const nlohmann::ordered_json& json);
  bool operator==(const AppLinkPoll&) const = default;
};

struct RecoverBoundResult {
  bool hasEmail = false;
  std::optional<QString> emailMasked;
  bool emailSent = false;

  static RecoverBoundResult fromJson(const nlohmann::ordered_json& json);
  bool operator==(const RecoverBoundResult&) const = default;
};

}  // namespace ql
