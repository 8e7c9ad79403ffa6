#include "app/core/network/billing_records.h"

#include "app/core/network/billing_json.h"

namespace ql {

using namespace billing_json;

BillingAccountDevice BillingAccountDevice::fromJson(const Json& json) {
  BillingAccountDevice d;
  d.deviceId = requiredInt(json, "device_id");
  d.name = optionalText(json, "name");
  d.ip = requiredText(json, "ip");
  d.isCurrent = boolOr(json, "is_current", false);
  d.status = textOr(json, "status", QStringLiteral("active"));
  requiredText(json, "created_at");
  return d;
}

BillingAccount BillingAccount::fromJson(const Json& json) {
  BillingAccount a;
  a.email = requiredText(json, "email");
  a.contactEmail = optionalText(json, "contact_email");
  a.hasPassword = boolOr(json, "has_password", false);
  a.isAdmin = boolOr(json, "is_admin", false);
  a.fsDavSecret = optionalText(json, "fs_dav_secret");
  a.uiLocale = optionalText(json, "ui_locale");
  a.preferredFsRelay = optionalText(json, "preferred_fs_relay");
  optionalText(json, "display_name");
  for (const Json& row : requiredList(json, "devices")) {
    a.devices.append(BillingAccountDevice::fromJson(row));
  }
  return a;
}

BillingDevice BillingDevice::fromJson(const Json& json) {
  BillingDevice d;
  d.deviceId = requiredInt(json, "device_id");
  d.status = textOr(json, "status", QStringLiteral("active"));
  d.config = optionalText(json, "config");
  requiredText(json, "client_id");
  requiredText(json, "ip");
  requiredText(json, "public_key");
  optionalText(json, "account_email");
  return d;
}

AppServer AppServer::fromJson(const Json& json) {
  AppServer s;
  s.id = requiredInt(json, "id");
  s.name = requiredText(json, "name");
  s.kind = textOr(json, "kind", QStringLiteral("config"));
  s.config = textOr(json, "config", QString());
  s.weight = intOr(json, "weight", 1);
  s.region = optionalText(json, "region");
  s.isForeign = boolOr(json, "is_foreign", false);
  s.group = textOr(json, "group", QString()).trimmed();
  s.perDevice = boolOr(json, "per_device", false);
  s.isWhitelist = boolOr(json, "is_whitelist", false);
  s.isProxy = boolOr(json, "is_proxy", false);
  return s;
}

SystemMessage SystemMessage::fromJson(const Json& json) {
  SystemMessage m;
  m.active = isTrue(json, "active");
  m.text = textOr(json, "text", QString());
  m.id = optionalInt(json, "id");
  return m;
}

FsRelay FsRelay::fromJson(const Json& json) {
  FsRelay r;
  r.host = textOr(json, "host", QString()).trimmed();
  r.region = textOr(json, "region", QString()).trimmed();
  r.weight = intOr(json, "weight", 1);
  return r;
}

RuApp RuApp::fromJson(const Json& json) {
  RuApp app;
  app.package = textOr(json, "package", QString()).trimmed();
  optionalText(json, "name");
  return app;
}

ContactChangeResult ContactChangeResult::fromJson(const Json& json) {
  ContactChangeResult r;
  r.applied = isTrue(json, "applied");
  r.contactEmail = optionalText(json, "contact_email");
  r.waitingFor = optionalText(json, "waiting_for");
  return r;
}

}  // namespace ql
