/*
 * Feeds small JSON answers to the fromJson readers of the billing and account-link records and
 * checks the fields that come out, or the exception that stops the read. Each test hands one or
 * more tables of cases to runCases, which parses the text, calls the reader and applies the case's
 * check. The cases share no state, so their order does not matter. Between them they fix which
 * fields must be present, which fall back to a default, and which are read leniently instead of
 * rejected when the JSON type is wrong.
 */
#include "app/core/network/billing_records.h"

#include "app/core/network/account_link_records.h"
#include "app/core/network/billing_api_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace ql {
namespace {

using Json = nlohmann::ordered_json;

// One JSON answer and what the reader must make of it: a check of the record,
// or (no check) a BillingFormatError.
template <typename Record>
struct ReadCase {
  // Shown through SCOPED_TRACE with every failure inside the case, which is how a failing row of
  // the table is found.
  const char* name;
  // A bare pointer that owns nothing. Literals live long enough by themselves; text built at run
  // time must stay alive until runCases returns.
  const char* json;
  // Passing nullptr makes an empty std::function, which tests as false in runCases and so selects
  // the branch that expects a throw.
  std::function<void(const Record&)> check;
};

// Callers must name Record explicitly, because the braced rows and their lambdas give the compiler
// nothing to deduce it from.
template <typename Record>
void runCases(std::initializer_list<ReadCase<Record>> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing happens outside the try below, so a typing mistake in a case's JSON is not taken for
    // a rejected record; the parse exception leaves runCases and ends the whole test.
    const Json json = Json::parse(c.json);
    if (c.check) {
      // An unexpected exception is turned into a failure of this one case, so the rows after it
      // still run.
      try {
        c.check(Record::fromJson(json));
      } catch (const std::exception& e) {
        ADD_FAILURE() << "read failed: " << e.what();
      }
    } else {
      // The read is done twice so that one failure is checked against two types: callers may catch
      // it either as BillingFormatError or as the more general TypeError, and both must keep
      // working.
      EXPECT_THROW(Record::fromJson(json), BillingFormatError);
      EXPECT_THROW(Record::fromJson(json), TypeError);
    }
  }
}

// Leaves out name, status and is_current, so the values seen for them in the first case are the
// reader's own defaults.
constexpr const char* kDeviceRow = R"({"device_id":5,"ip":"10.0.0.2","created_at":"2026-01-01"})";

TEST(BillingRecords, AccountDevice) {
  runCases<BillingAccountDevice>({
      {"Defaults", kDeviceRow,
       [](const BillingAccountDevice& d) {
         EXPECT_EQ(d.deviceId, 5);
         EXPECT_EQ(d.ip, QStringLiteral("10.0.0.2"));
         EXPECT_EQ(d.status, QStringLiteral("active"));
         EXPECT_FALSE(d.isCurrent);
         EXPECT_FALSE(d.name.has_value());
       }},
      {"All", R"({"device_id":5.0,"name":"PC","ip":"1.2.3.4","is_current":true,"status":"blocked","created_at":"x"})",
       [](const BillingAccountDevice& d) {
         // The id was sent as 5.0: a number written with a fraction point is accepted, while the
         // text "5" in a later case is rejected.
         EXPECT_EQ(d.deviceId, 5);
         // Comparing an optional with a plain value is true only when it holds that value, so an
         // absent name would fail here too.
         EXPECT_EQ(d.name, QStringLiteral("PC"));
         EXPECT_TRUE(d.isCurrent);
         EXPECT_EQ(d.status, QStringLiteral("blocked"));
       }},
      {"NullNameIsAbsent", R"({"device_id":5,"name":null,"ip":"x","created_at":"x"})",
       [](const BillingAccountDevice& d) { EXPECT_FALSE(d.name.has_value()); }},
      {"NoIp", R"({"device_id":5,"created_at":"x"})", nullptr},
      {"NoId", R"({"ip":"x","created_at":"x"})", nullptr},
      {"IdAsText", R"({"device_id":"5","ip":"x","created_at":"x"})", nullptr},
      {"CreatedAtNotText", R"({"device_id":5,"ip":"x","created_at":17})", nullptr},
      {"CurrentAsText", R"({"device_id":5,"ip":"x","created_at":"x","is_current":"true"})", nullptr},
      {"NotAnObject", R"([1])", nullptr},
  });
}

// The device list is required even though it may be empty, and one unreadable row in it fails the
// whole account instead of being skipped.
TEST(BillingRecords, Account) {
  runCases<BillingAccount>({
      {"NoDevicesFails", R"({"email":"a@b"})", nullptr},
      {"EmptyDevices", R"({"email":"a@b","devices":[]})",
       [](const BillingAccount& a) {
         EXPECT_EQ(a.email, QStringLiteral("a@b"));
         EXPECT_TRUE(a.devices.isEmpty());
         EXPECT_FALSE(a.hasPassword);
         EXPECT_FALSE(a.isAdmin);
         EXPECT_FALSE(a.contactEmail.has_value());
         EXPECT_FALSE(a.fsDavSecret.has_value());
       }},
      {"Full",
       R"({"email":"a@b","contact_email":"c@d","has_password":true,"is_admin":true,"fs_dav_secret":"s","ui_locale":"ru","preferred_fs_relay":"r","display_name":"A","devices":[{"device_id":1,"ip":"x","created_at":"x"},{"device_id":2,"ip":"y","created_at":"x"}]})",
       [](const BillingAccount& a) {
         EXPECT_TRUE(a.hasPassword);
         EXPECT_TRUE(a.isAdmin);
         EXPECT_EQ(a.fsDavSecret, QStringLiteral("s"));
         EXPECT_EQ(a.uiLocale, QStringLiteral("ru"));
         EXPECT_EQ(a.preferredFsRelay, QStringLiteral("r"));
         // Must be an ASSERT, since the next line indexes the second row. It returns only from
         // this lambda, so the remaining cases still run.
         ASSERT_EQ(a.devices.size(), 2);
         EXPECT_EQ(a.devices[1].deviceId, 2);
       }},
      {"NoEmail", R"({"devices":[]})", nullptr},
      {"PasswordFlagAsText", R"({"email":"a","devices":[],"has_password":"yes"})", nullptr},
      {"DisplayNameNotText", R"({"email":"a","devices":[],"display_name":3})", nullptr},
      {"BadDeviceRow", R"({"email":"a","devices":[{"device_id":1}]})", nullptr},
      {"DevicesNotList", R"({"email":"a","devices":{}})", nullptr},
  });
}

// Status and config may be left out, but an optional field that is present must have the right
// type: a config of {} is refused, not treated as absent.
TEST(BillingRecords, Device) {
  constexpr const char* base = R"({"device_id":3,"client_id":"c","ip":"i","public_key":"k"})";
  runCases<BillingDevice>({
      {"Defaults", base,
       [](const BillingDevice& d) {
         EXPECT_EQ(d.deviceId, 3);
         EXPECT_EQ(d.status, QStringLiteral("active"));
         EXPECT_FALSE(d.config.has_value());
       }},
      {"WithConfig",
       R"({"device_id":3,"client_id":"c","ip":"i","public_key":"k","status":"new","config":"[Interface]","account_email":"a"})",
       [](const BillingDevice& d) {
         EXPECT_EQ(d.status, QStringLiteral("new"));
         EXPECT_EQ(d.config, QStringLiteral("[Interface]"));
       }},
      {"NoPublicKey", R"({"device_id":3,"client_id":"c","ip":"i"})", nullptr},
      {"ClientIdNotText", R"({"device_id":3,"client_id":1,"ip":"i","public_key":"k"})", nullptr},
      {"ConfigNotText", R"({"device_id":3,"client_id":"c","ip":"i","public_key":"k","config":{}})", nullptr},
      {"AccountEmailNotText", R"({"device_id":3,"client_id":"c","ip":"i","public_key":"k","account_email":false})",
       nullptr},
  });
}

TEST(BillingRecords, Server) {
  runCases<AppServer>({
      {"OnlyIdAndName", R"({"id":7,"name":"S"})",
       [](const AppServer& s) {
         EXPECT_EQ(s.id, 7);
         EXPECT_EQ(s.kind, QStringLiteral("config"));
         EXPECT_TRUE(s.config.isEmpty());
         EXPECT_TRUE(s.group.isEmpty());
         EXPECT_EQ(s.weight, 1);
         EXPECT_FALSE(s.region.has_value());
         // Joined with ||, this fails as soon as one of the four flags defaults to true.
         EXPECT_FALSE(s.isForeign || s.perDevice || s.isWhitelist || s.isProxy);
       }},
      {"GroupTrimmed", R"({"id":7,"name":"S","group":"  Europe \t"})",
       [](const AppServer& s) { EXPECT_EQ(s.group, QStringLiteral("Europe")); }},
      {"Flags",
       R"({"id":7,"name":"S","kind":"config_ru","weight":4,"region":"ru","is_foreign":true,"per_device":true,"is_whitelist":true,"is_proxy":true})",
       [](const AppServer& s) {
         EXPECT_EQ(s.kind, QStringLiteral("config_ru"));
         EXPECT_EQ(s.weight, 4);
         EXPECT_EQ(s.region, QStringLiteral("ru"));
         EXPECT_TRUE(s.isForeign && s.perDevice && s.isWhitelist && s.isProxy);
       }},
      {"NoName", R"({"id":7})", nullptr},
      {"RegionNumber", R"({"id":7,"name":"S","region":1})", nullptr},
      {"WeightText", R"({"id":7,"name":"S","weight":"2"})", nullptr},
      {"ForeignText", R"({"id":7,"name":"S","is_foreign":"true"})", nullptr},
      // Numbers that no integer can hold are not an identifier or a weight.
      {"IdBeyondRange", R"({"id":1e300,"name":"S"})", nullptr},
      {"IdBelowRange", R"({"id":-1e19,"name":"S"})", nullptr},
      {"IdBeyondSignedRange", R"({"id":18446744073709551615,"name":"S"})", nullptr},
      {"WeightBeyondRange", R"({"id":7,"name":"S","weight":9.3e18})", nullptr},
      {"LargestId", R"({"id":9223372036854775807,"name":"S","weight":-2.5})",
       [](const AppServer& s) {
         // The largest signed 64-bit value must arrive exactly. Going through a double would round
         // it up to 9223372036854775808, which no longer fits. The unsigned 18446744073709551615
         // in the case above must be refused, as a plain cast would turn it into -1.
         EXPECT_EQ(s.id, std::numeric_limits<qint64>::max());
         // Fractions are cut toward zero: -2.5 becomes -2, where rounding down would give -3.
         // Negative weights are let through as they are.
         EXPECT_EQ(s.weight, -2);
       }},
  });
}

// This reader is more forgiving than the server one: an empty object is a valid answer, and a
// wrongly typed active flag reads as false instead of throwing. A wrongly typed id still throws.
TEST(BillingRecords, SystemMessage) {
  runCases<SystemMessage>({
      {"Shown", R"({"active":true,"text":"Работы","id":4})",
       [](const SystemMessage& m) {
         EXPECT_TRUE(m.show());
         EXPECT_EQ(m.id, 4);
       }},
      {"BlankText", R"({"active":true,"text":"  \n "})",
       [](const SystemMessage& m) {
         EXPECT_TRUE(m.active);
         // The flag stays true, yet text made only of spaces and line breaks leaves nothing to
         // show.
         EXPECT_FALSE(m.show());
       }},
      {"ActiveAsText", R"({"active":"true","text":"x"})",
       [](const SystemMessage& m) {
         // The text "x" is not blank, so the unread flag alone keeps the message hidden.
         EXPECT_FALSE(m.active);
         EXPECT_FALSE(m.show());
       }},
      {"Empty", R"({})",
       [](const SystemMessage& m) {
         EXPECT_FALSE(m.show());
         EXPECT_FALSE(m.id.has_value());
       }},
      {"IdText", R"({"id":"4"})", nullptr},
  });
}

TEST(BillingRecords, RelayAndContactChange) {
  runCases<FsRelay>({
      {"Trimmed", R"({"host":" r.test ","region":" eu ","weight":3})",
       [](const FsRelay& r) {
         // The extra parentheses are needed because the macro would otherwise split its arguments
         // at the commas inside the braces.
         EXPECT_EQ(r, (FsRelay{"r.test", "eu", 3}));
       }},
      {"Defaults", R"({})",
       [](const FsRelay& r) {
         EXPECT_EQ(r, (FsRelay{"", "", 1}));
       }},
      {"HostNumber", R"({"host":1})", nullptr},
  });
  runCases<ContactChangeResult>({
      {"Applied", R"({"applied":true,"contact_email":"c@d"})",
       [](const ContactChangeResult& r) {
         EXPECT_TRUE(r.applied);
         EXPECT_EQ(r.contactEmail, QStringLiteral("c@d"));
         EXPECT_FALSE(r.waitingFor.has_value());
       }},
      {"Waiting", R"({"applied":1,"waiting_for":"old"})",
       [](const ContactChangeResult& r) {
         // Only the JSON value true counts as applied; the number 1 does not, and it raises no
         // error either.
         EXPECT_FALSE(r.applied);
         EXPECT_EQ(r.waitingFor, QStringLiteral("old"));
       }},
  });
}

TEST(AccountLinkRecords, LoginAndIdentity) {
  constexpr const char* device = R"({"device_id":3,"client_id":"c","ip":"i","public_key":"k"})";
  // Kept in a named variable because the first case stores only its c_str() pointer, which must
  // stay valid while runCases works.
  const std::string ok =
      std::string(R"({"device":)") + device + R"(,"account_email":"a@b","access_token":"t1","refresh_token":"t2"})";
  runCases<AppLoginResult>({
      {"Complete", ok.c_str(),
       [](const AppLoginResult& r) {
         // Shows that the nested device object is read into the login result; without that object
         // the whole read fails.
         EXPECT_EQ(r.device.deviceId, 3);
         EXPECT_EQ(r.accountEmail, QStringLiteral("a@b"));
         EXPECT_EQ(r.accessToken, QStringLiteral("t1"));
         EXPECT_EQ(r.refreshToken, QStringLiteral("t2"));
       }},
      {"NoDevice", R"({"account_email":"a","access_token":"t","refresh_token":"r"})", nullptr},
      {"TokenNotText",
       R"({"device":{"device_id":3,"client_id":"c","ip":"i","public_key":"k"},"account_email":"a","access_token":5,"refresh_token":"r"})",
       nullptr},
  });
  // Needs no device, unlike the login above, but a missing refresh token is still an error.
  runCases<LinkIdentityResult>({
      {"Complete", R"({"account_email":"a","access_token":"t","refresh_token":"r","display_name":"A"})",
       [](const LinkIdentityResult& r) { EXPECT_EQ(r.refreshToken, QStringLiteral("r")); }},
      {"NoRefresh", R"({"account_email":"a","access_token":"t"})", nullptr},
      {"DisplayNameNotText", R"({"account_email":"a","access_token":"t","refresh_token":"r","display_name":[]})",
       nullptr},
  });
}

TEST(AccountLinkRecords, LinkCodePollAndRecovery) {
  runCases<AppLinkCode>({
      {"Defaults", R"({})",
       [](const AppLinkCode& c) {
         // An empty answer is accepted: the texts come out empty and the lifetime falls back to
         // 120.
         EXPECT_EQ(c, (AppLinkCode{"", "", "", 120}));
       }},
      {"Given", R"({"code":"123","secret":"s","payload":"p","expires_in":60.9})",
       [](const AppLinkCode& c) {
         // A lifetime of 60.9 is cut to 60, not rounded to 61.
         EXPECT_EQ(c, (AppLinkCode{"123", "s", "p", 60}));
       }},
      {"CodeNumber", R"({"code":123})", nullptr},
      {"ExpiresText", R"({"expires_in":"60"})", nullptr},
  });
  // A login that is not an object counts as no login, while an object with missing fields fails
  // the whole poll, so a half-filled login is never passed on.
  runCases<AppLinkPoll>({
      {"Defaults", R"({})",
       [](const AppLinkPoll& p) {
         EXPECT_EQ(p.status, QStringLiteral("pending"));
         EXPECT_TRUE(p.deviceName.isEmpty());
         EXPECT_FALSE(p.login.has_value());
       }},
      {"LoginNotObjectIgnored", R"({"status":"approved","login":"x"})",
       [](const AppLinkPoll& p) { EXPECT_FALSE(p.login.has_value()); }},
      {"WithLogin",
       R"({"status":"approved","device_name":"D","login":{"device":{"device_id":3,"client_id":"c","ip":"i","public_key":"k"},"account_email":"a","access_token":"t","refresh_token":"r"}})",
       [](const AppLinkPoll& p) {
         // Stops the lambda before the next line dereferences an empty optional.
         ASSERT_TRUE(p.login.has_value());
         EXPECT_EQ(p.login->accountEmail, QStringLiteral("a"));
       }},
      {"BrokenLogin", R"({"login":{"account_email":"a"}})", nullptr},
  });
  runCases<RecoverBoundResult>({
      {"Sent", R"({"has_email":true,"email_masked":"a***@b","email_sent":true})",
       [](const RecoverBoundResult& r) {
         EXPECT_TRUE(r.hasEmail && r.emailSent);
         EXPECT_EQ(r.emailMasked, QStringLiteral("a***@b"));
       }},
      {"TextFlagsAreFalse", R"({"has_email":"true","email_sent":1})",
       [](const RecoverBoundResult& r) {
         // Neither the text "true" nor the number 1 sets a flag, and neither throws; email_masked
         // is stricter and must be text when present.
         EXPECT_FALSE(r.hasEmail || r.emailSent);
         EXPECT_FALSE(r.emailMasked.has_value());
       }},
      {"MaskedNotText", R"({"email_masked":true})", nullptr},
  });
}

}  // namespace
}  // namespace ql
