#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_exception.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/providers/container_fixture.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ContainerTest;
using Reply = fake::Reply;

int requestsTo(const fake::AccountServiceStandIn& s, const QByteArray& verb, const QString& pathStart) {
  int n = 0;
  for (const auto& r : s.requests()) {
    if (r.verb == verb && r.path.startsWith(pathStart)) ++n;
  }
  return n;
}

class AccountHolders : public ContainerTest {};

TEST_F(AccountHolders, AccountForTheEmptyIdentifierIsNoneWithoutARequest) {
  EXPECT_EQ(test::waitFor(container().accounts().account().at("").read()), std::nullopt);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AccountHolders, AccountRecordNotFoundIsNoneAndOtherFailuresAreFailures) {
  auto& store = service_.store();
  store.addAccount("anna@example.org", "pw");
  store.ensureDevice("dev-known").accountEmail = "anna@example.org";

  auto known = test::waitFor(container().accounts().account().at("dev-known").read());
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->email, "anna@example.org");

  EXPECT_EQ(test::waitFor(container().accounts().account().at("dev-unknown").read()), std::nullopt);  // 404

  service_.setReply("GET", "/app/account/dev-broken", Reply::detail(500, "Ошибка сервера"));
  try {
    test::waitFor(container().accounts().account().at("dev-broken").read());
    ADD_FAILURE() << "a 500 must be the holder's failure";
  } catch (const BillingApiException& e) {
    EXPECT_EQ(e.statusCode, 500);
  }
  EXPECT_TRUE(container().accounts().account().at("dev-broken").state().hasError());
}

TEST_F(AccountHolders, ActiveAccountFollowsTheActiveSlotAndInvalidationRefetches) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  auto& store = service_.store();
  store.addAccount("a@example.org", "pw");
  store.addAccount("b@example.org", "pw");
  store.ensureDevice("slot-a").accountEmail = "a@example.org";
  store.ensureDevice("slot-b").accountEmail = "b@example.org";

  auto& c = container();
  std::vector<std::string> seen;
  auto sub = c.accounts().activeAccount().watch([&](const AsyncValue<std::optional<BillingAccount>>& s) {
    if (s.isReady()) seen.push_back(*s.value ? (*s.value)->email.toStdString() : "none");
  });
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.back(), "a@example.org");

  test::waitFor(AccountSlots(c.settings().settingsStore()).switchActiveSlot("slot-b"));
  c.settings().refreshActiveSlotId();
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen.back(), "b@example.org");

  // The record is kept per identifier: going back costs no request...
  const int before = requestsTo(service_, "GET", "/app/account/slot-a");
  c.settings().activeSlotId().set("slot-a");
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(requestsTo(service_, "GET", "/app/account/slot-a"), before);
  // ...until it is marked stale.
  store.accounts["a@example.org"].uiLocale = "de";
  c.accounts().invalidateActiveAccount();
  ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(requestsTo(service_, "GET", "/app/account/slot-a"), before + 1);
  EXPECT_EQ(c.accounts().activeAccount().state().value->value().uiLocale, QString("de"));

  // The active account follows its slot's record when that alone is marked
  // stale.
  store.accounts["a@example.org"].uiLocale = "fr";
  c.accounts().account().invalidate("slot-a");
  ASSERT_TRUE(test::spinUntil([&] {
    const auto& v = c.accounts().activeAccount().state().value;
    return c.accounts().activeAccount().state().isReady() && v && *v && (*v)->uiLocale == QString("fr");
  }));

  // Unwatched, the active account is dropped; the per-identifier record stays.
  sub.reset();
  EXPECT_FALSE(c.accounts().activeAccount().state().value.has_value());
  EXPECT_TRUE(c.accounts().account().at("slot-a").state().isReady());
}

struct RegistrationCase {
  std::vector<std::string> slotIds;
  std::string active;
  bool secondary;
};

class DeviceRegistration : public ContainerTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(DeviceRegistration, AnUnknownDeviceIsRegisteredWithTheSecondaryFlag) {
  const auto& p = GetParam();
  seedSlots(p.slotIds, p.active);
  host_.answerValue("deviceFingerprint", QString("machine-guid-1"));
  host_.answerValue("getSystemUserName", QString("  anna  "));

  auto device = test::waitFor(container().accounts().deviceStatus().read());
  ASSERT_TRUE(device.has_value());
  ASSERT_EQ(requestsTo(service_, "POST", "/app/devices"), 1);
  nlohmann::json body;
  for (const auto& r : service_.requests()) {
    if (r.verb == "POST") body = nlohmann::json::parse(r.body.toStdString());
  }
  EXPECT_EQ(body["client_id"], p.active);
  EXPECT_EQ(body["device_fingerprint"], "machine-guid-1");
  EXPECT_EQ(body["name"], "anna");
  EXPECT_EQ(body.value("secondary_account", false), p.secondary);
  EXPECT_FALSE(body.contains("platform"));
  // The new device's id is stored for the slot.
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getDeviceId(), device->deviceId);
}

INSTANTIATE_TEST_SUITE_P(SecondaryFlag, DeviceRegistration,
                         ::testing::Values(RegistrationCase{{"first"}, "first", false},
                                           RegistrationCase{{"first", "second"}, "first", true},
                                           RegistrationCase{{"first", "second"}, "second", true}));

TEST_F(AccountHolders, DeviceStatusOfAKnownDeviceIsItsRecord) {
  seedSlots({"dev-1"}, "dev-1");
  service_.store().ensureDevice("dev-1").status = "blocked";
  auto device = test::waitFor(container().accounts().deviceStatus().read());
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->status, "blocked");
  EXPECT_EQ(requestsTo(service_, "POST", "/app/devices"), 0);
}

TEST_F(AccountHolders, DeviceStatusFailureOtherThanNotFoundIsNoneAndRegistersNothing) {
  seedSlots({"dev-1"}, "dev-1");
  service_.setReply("GET", "/app/devices/dev-1", Reply::detail(500, "Ошибка"));
  EXPECT_EQ(test::waitFor(container().accounts().deviceStatus().read()), std::nullopt);
  EXPECT_EQ(requestsTo(service_, "POST", "/app/devices"), 0);
}

TEST_F(AccountHolders, AFailedRegistrationIsTheHoldersFailure) {
  seedSlots({"dev-1"}, "dev-1");
  service_.setReply("POST", "/app/devices", Reply::detail(503, "Нет мест"));
  EXPECT_THROW(test::waitFor(container().accounts().deviceStatus().read()), BillingApiException);
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getDeviceId(), std::nullopt);
}

TEST_F(AccountHolders, SystemMessageWithTheServiceUnreachableIsTheInactiveBanner) {
  service_.setBehaviour(0, fake::AccountServiceStandIn::Behaviour::Refuse);
  service_.setBehaviour(1, fake::AccountServiceStandIn::Behaviour::Refuse);
  const SystemMessage m = test::waitFor(container().accounts().systemMessage().read());
  EXPECT_FALSE(m.active);
  EXPECT_TRUE(m.text.isEmpty());
  EXPECT_EQ(m.id, 0);
}

}  // namespace
}  // namespace ql
