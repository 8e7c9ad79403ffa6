#include "app/core/network/account_link_records.h"

#include "app/core/network/billing_json.h"

namespace ql {

using namespace billing_json;

AppLoginResult AppLoginResult::fromJson(const Json& json) {
  AppLoginResult r;
  r.device = BillingDevice::fromJson(requiredObject(json, "device"));
  r.accountEmail = requiredText(json, "account_email");
  r.accessToken = requiredText(json, "access_token");
  r.refreshToken = requiredText(json, "refresh_token");
  return r;
}

LinkIdentityResult LinkIdentityResult::fromJson(const Json& json) {
  LinkIdentityResult r;
  r.accountEmail = requiredText(json, "account_email");
  r.accessToken = requiredText(json, "access_token");
  r.refreshToken = requiredText(json, "refresh_token");
  optionalText(json, "display_name");
  return r;
}

AppLinkCode AppLinkCode::fromJson(const Json& json) {
  AppLinkCode c;
  c.code = textOr(json, "code", QString());
  c.secret = textOr(json, "secret", QString());
  c.payload = textOr(json, "payload", QString());
  c.expiresIn = intOr(json, "expires_in", 120);
  return c;
}

AppLinkPoll AppLinkPoll::fromJson(const Json& json) {
  AppLinkPoll p;
  p.status = textOr(json, "status", QStringLiteral("pending"));
  p.deviceName = textOr(json, "device_name", QString());
  auto it = json.find("login");
  if (it != json.end() && it->is_object()) p.login = AppLoginResult::fromJson(*it);
  return p;
}

RecoverBoundResult RecoverBoundResult::fromJson(const Json& json) {
  RecoverBoundResult r;
  r.hasEmail = isTrue(json, "has_email");
  r.emailMasked = optionalText(json, "email_masked");
  r.emailSent = isTrue(json, "email_sent");
  return r;
}

}  // namespace ql
