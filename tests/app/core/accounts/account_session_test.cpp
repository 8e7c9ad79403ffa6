// The account flows of the active slot against the stand-in account
// service: how each way of getting an account ends when another slot
// already holds it, and when it is new here.
#include "app/core/accounts/account_session.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

constexpr const char* kSlot = "11111111-1111-4111-8111-111111111111";
constexpr const char* kSecondSlot = "22222222-2222-4222-8222-222222222222";
constexpr const char* kEmail = "anna@mail.test";
const char* const kAccessKey = "quilvpn.billing.access_token.v1";
const char* const kPasswordKey = "quilvpn.billing.account_password.v1";

class AccountSessionTest : public ContainerTest {
 protected:
  AccountSessionTest() { seedSlots({kSlot, kSecondSlot}, kSlot); }

  // The second slot holds the account already (its e-mail in the list).
  void secondSlotHoldsTheAccount() {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"client_id", kSlot}, {"email", ""}, {"label", ""}});
    list.push_back({{"client_id", kSecondSlot}, {"email", kEmail}, {"label", ""}});
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
  }

  AccountSession& session() {
    if (!session_) {
      SettingsServices* settings = &container().settings();
      AccountSessionHooks hooks;
      hooks.slotSwitched = [this, settings] {
        steps << "slot switched";
        settings->refreshActiveSlotId();
      };
      hooks.accountChanged = [this] { steps << "reload"; };
      hooks.markAccountJoin = [this]() -> QCoro::Task<void> {
        steps << "join";
        co_return;
      };
      hooks.refreshConfigAfterLogin = [this]() -> QCoro::Task<void> {
        steps << (secret(kAccessKey) ? "config" : "config before the tokens");
        co_return;
      };
      session_ = std::make_unique<AccountSession>(
          settings->settingsStore(),
          [settings]() -> BillingApiService& { return settings->core().billingApiService(); }, std::move(hooks));
    }
    return *session_;
  }
  std::optional<std::string> secret(const std::string& key) {
    auto it = secure_.entries().find(key);
    if (it == secure_.entries().end()) return std::nullopt;
    return it->second;
  }
  std::string activeSlot() { return AccountSlots(container().settings().settingsStore()).getOrCreateClientId(); }

  QStringList steps;
  std::unique_ptr<AccountSession> session_;
};

// The one rule of every sign-in: the slot that already holds the account
// becomes active and this answer's tokens are not kept; otherwise the
// e-mail, the join and the tokens are kept for the active slot, the
// configuration fetched after the tokens, then the records reloaded.
enum class Way { signIn, adopt, code };
struct SignInCase {
  const char* name;
  Way way;
  bool heldElsewhere;
  QStringList steps;
  bool asksService;
};
void PrintTo(const SignInCase& c, std::ostream* os) { *os << c.name; }

class EverySignIn : public AccountSessionTest, public ::testing::WithParamInterface<SignInCase> {};

TEST_P(EverySignIn, SwitchesToTheSlotThatHoldsTheAccountElseKeepsItsTokens) {
  const SignInCase& c = GetParam();
  if (c.heldElsewhere) secondSlotHoldsTheAccount();
  service_.store().addAccount(kEmail, "secret-pass");
  service_.setReply("POST", "/app/identity/link-by-code",
                    Reply::json({{"account_email", kEmail}, {"access_token", "a-1"}, {"refresh_token", "r-1"}}));
  SignInOutcome outcome;
  switch (c.way) {
    case Way::signIn:
      outcome = ql::test::waitFor(session().signIn(kEmail, "secret-pass"));
      break;
    case Way::adopt: {
      AppLoginResult result;
      result.accountEmail = kEmail;
      result.accessToken = "a-1";
      result.refreshToken = "r-1";
      const std::function<bool()> always;
      outcome = ql::test::waitFor(session().adoptSignIn(result, always));
      break;
    }
    case Way::code:
      outcome = ql::test::waitFor(session().linkByCode("482913"));
      break;
  }
  EXPECT_EQ(outcome.alreadyAdded, c.heldElsewhere);
  EXPECT_EQ(outcome.email, kEmail);
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(activeSlot(), c.heldElsewhere ? kSecondSlot : kSlot);
  EXPECT_EQ(container().settings().activeSlotId().get(), activeSlot());
  EXPECT_EQ(secret(kAccessKey).has_value(), !c.heldElsewhere);
  bool asked = false;
  for (const auto& r : service_.requests())
    asked = asked || r.path.startsWith("/app/login") || r.path.contains("link-by-code");
  EXPECT_EQ(asked, c.asksService);
  // Only the typed sign-in has a password to keep.
  EXPECT_EQ(secret(kPasswordKey).has_value(), c.way == Way::signIn && !c.heldElsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    AccountSession, EverySignIn,
    ::testing::Values(
        SignInCase{"sign-in, new here", Way::signIn, false, {"join", "config", "reload"}, true},
        SignInCase{"sign-in, held by the second slot", Way::signIn, true, {"slot switched", "reload"}, false},
        SignInCase{"sign-in made elsewhere, new here", Way::adopt, false, {"join", "config", "reload"}, false},
        SignInCase{"sign-in made elsewhere, held", Way::adopt, true, {"slot switched", "reload"}, false},
        SignInCase{"code, new here", Way::code, false, {"join", "config", "reload"}, true},
        // The code links this slot first: its e-mail and join are kept.
        SignInCase{"code, held by the second slot", Way::code, true, {"join", "slot switched", "reload"}, true}));

TEST_F(AccountSessionTest, ASignInMadeElsewhereThatMayNotProceedStoresNothing) {
  AppLoginResult result;
  result.accountEmail = kEmail;
  result.accessToken = "a-1";
  result.refreshToken = "r-1";
  int asked = 0;
  const std::function<bool()> refuse = [&] {
    ++asked;
    return false;
  };
  const SignInOutcome outcome = ql::test::waitFor(session().adoptSignIn(result, refuse));
  EXPECT_FALSE(outcome.alreadyAdded);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(steps.isEmpty()) << steps.join(", ");
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getAccountEmail(), std::nullopt);
  EXPECT_EQ(secret(kAccessKey), std::nullopt);
}

}  // namespace
}  // namespace ql::test
