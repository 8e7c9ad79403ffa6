// The language holder in the container: the root view's flow of taking over
// the active account's "ui_locale" on every account record, and the picker's
// choice going to the account of the active slot.
#include "app/core/accounts/account_slots.h"
#include "app/core/i18n/app_locales.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/providers/container_fixture.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ContainerTest;

class LanguageHolder : public ContainerTest {
 protected:
  // What the root view does: every account record that arrives (not a
  // loading state) hands its "ui_locale" to the holder, none without a record.
  Subscription followActiveAccount(AppContainer& c) {
    return c.accounts().activeAccount().watch([&c](const AsyncValue<std::optional<BillingAccount>>& s) {
      if (!s.value) return;
      std::optional<std::string> uiLocale;
      if (*s.value && (*s.value)->uiLocale) uiLocale = (*s.value)->uiLocale->toStdString();
      c.core().runDetached(c.settings().appLocale().adoptFromServer(uiLocale), "adopting the account's language");
    });
  }
};

TEST_F(LanguageHolder, FollowsTheActiveAccountUntilTheUserPicks) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  auto& store = service_.store();
  store.addAccount("a@example.org", "pw").uiLocale = "fr";
  store.addAccount("b@example.org", "pw").uiLocale = "pl";
  store.ensureDevice("slot-a").accountEmail = "a@example.org";
  store.ensureDevice("slot-b").accountEmail = "b@example.org";

  auto& c = container();
  auto& locale = c.settings().appLocale();
  EXPECT_EQ(locale.value(), std::nullopt);
  auto sub = followActiveAccount(c);
  ASSERT_TRUE(test::spinUntil([&] { return locale.value() == "fr"; }));
  EXPECT_EQ(stored("quilvpn.app.locale.v1"), "\"fr\"");

  // The other account's language the catalogue lacks: stored as the service
  // has it, while the views fall back to the default rule.
  test::waitFor(AccountSlots(c.settings().settingsStore()).switchActiveSlot("slot-b"));
  c.settings().refreshActiveSlotId();
  ASSERT_TRUE(test::spinUntil([&] { return locale.value() == "pl"; }));
  EXPECT_EQ(AppLocales::inForce(locale.value(), LocaleCode::parse("de_DE")), "de");

  // The user picks German: it goes to the active slot's account, and a
  // record fetched again no longer changes anything.
  test::waitFor(locale.set("de"));
  ASSERT_TRUE(test::spinUntil([&] { return store.accounts["b@example.org"].uiLocale == QString("de"); }));
  ASSERT_TRUE(test::spinUntil([&] { return locale.pushesInFlight() == 0; }));
  store.accounts["b@example.org"].uiLocale = "es";
  c.accounts().invalidateActiveAccount();
  ASSERT_TRUE(test::spinUntil([&] { return c.accounts().activeAccount().state().isReady(); }));
  test::spinTurns(5);
  EXPECT_EQ(locale.value(), "de");
  EXPECT_EQ(stored("quilvpn.app.locale.v1"), "\"de\"");
  EXPECT_EQ(c.core().errorLog().entries().size(), 0u);
}

}  // namespace
}  // namespace ql
