// The active account's facts, applied as its record arrives: the language
// and the slot's file server, following slot switches.
#include "app/core/session/account_adoption.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/session/session_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class AccountAdoptionTest : public SessionTest {
 protected:
  AccountAdoptionTest() {
    seedSlots({"slot-a", "slot-b"}, "slot-a");
    auto& store = service_.store();
    store.addAccount("a@example.org", "pw").uiLocale = "fr";
    store.addAccount("b@example.org", "pw").uiLocale = "de";
    auto& a = store.ensureDevice("slot-a");
    a.accountEmail = "a@example.org";
    deviceA = a.id;
    auto& phone = store.ensureDevice("phone-of-a");
    phone.accountEmail = "a@example.org";
    phoneA = phone.id;
    store.ensureDevice("slot-b").accountEmail = "b@example.org";
  }
  std::optional<std::string> locale() { return session().settings().appLocale().value(); }
  int applied(const std::string& slot) { return server(slot) ? server(slot)->count("applyAccountToFileServer") : 0; }

  qint64 deviceA = 0;
  qint64 phoneA = 0;
};

TEST_F(AccountAdoptionTest, TheActiveRecordSetsLanguageAndFileServerAndFollowsSwitches) {
  AppSession& s = session();
  AccountAdoption adoption(s.settings(), s.accounts(), s.files());
  ASSERT_TRUE(spinUntil([&] { return applied("slot-a") == 1 && locale() == "fr"; }));
  FakeFileServerControl* a = server("slot-a");
  EXPECT_EQ(a->callsOf("applyAccountToFileServer")[0].args, std::vector<std::string>{"a@example.org"});
  ASSERT_TRUE(spinUntil([&] { return a->count("syncWithDevices") == 1; }));
  // In the account's order (the stand-in lists them by client identifier).
  const auto sync = a->callsOf("syncWithDevices")[0].args;
  EXPECT_EQ(sync.back(), "unforced");
  EXPECT_EQ(std::vector<std::string>(sync.begin(), sync.end() - 1),
            (std::vector<std::string>{"d" + std::to_string(phoneA), "d" + std::to_string(deviceA)}));

  test::waitFor(AccountSlots(s.settings().settingsStore()).switchActiveSlot("slot-b"));
  s.settings().refreshActiveSlotId();
  EXPECT_EQ(adoption.boundSlot(), "slot-b");
  ASSERT_TRUE(spinUntil([&] { return applied("slot-b") == 1 && locale() == "de"; }));
  // A record of the old slot arriving later changes nothing any more.
  s.accounts().account().invalidate("slot-a");
  spinTurns(30);
  EXPECT_EQ(applied("slot-a"), 1);
  EXPECT_EQ(locale(), "de");
  EXPECT_TRUE(s.core().errorLog().entries().empty());
}

TEST_F(AccountAdoptionTest, ARecordThatFailsFirstAdoptsNothingUntilItLoads) {
  service_.setReply("GET", "/app/account/slot-a", fake::Reply::detail(500, "unavailable"));
  AppSession& s = session();
  AccountAdoption adoption(s.settings(), s.accounts(), s.files());
  ASSERT_TRUE(spinUntil([&] { return s.accounts().account().at("slot-a").state().hasError(); }));
  spinTurns(10);
  EXPECT_EQ(applied("slot-a"), 0);
  EXPECT_EQ(locale(), std::nullopt);

  service_.clearReplies();
  s.accounts().account().invalidate("slot-a");
  ASSERT_TRUE(spinUntil([&] { return applied("slot-a") == 1 && locale() == "fr"; }));
}

TEST_F(AccountAdoptionTest, NoAccountForTheSlotLeavesTheFileServerAlone) {
  service_.store().ensureDevice("slot-a").accountEmail = "";
  AppSession& s = session();
  (void)s.settings().appLocale().value();
  AccountAdoption adoption(s.settings(), s.accounts(), s.files());
  ASSERT_TRUE(spinUntil([&] { return s.accounts().account().at("slot-a").state().isReady(); }));
  spinTurns(10);
  EXPECT_EQ(server("slot-a"), nullptr);
  EXPECT_EQ(locale(), std::nullopt);
}

}  // namespace
}  // namespace ql::test
