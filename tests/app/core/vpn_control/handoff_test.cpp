/*
 * Checks what happens when the user wants a tunnel that another account slot owns. A scripted
 * dialog takes the place of the user, and confirmAndHandoffVpn runs against the real controller
 * and the fake host. The tests then compare three traces: the texts the dialog received, the calls
 * the host recorded and the owner slot left in the settings. The fixture makes slot-a the active
 * slot, so a handoff from slot-b has to end with slot-a as the owner.
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/settings/settings_store.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "controller_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// Answers what the test scripts and records what it was asked.
class ScriptedDialog final : public HandoffDialog {
 public:
  // An empty optional means the dialog ended without an answer, which is distinct from false, an
  // explicit refusal.
  explicit ScriptedDialog(std::optional<bool> answer) : answer_(answer) {}
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override {
    asked.push_back(std::move(texts));
    std::optional<bool> a = answer_;
    co_return a;
  }
  std::vector<HandoffDialogTexts> asked;

 private:
  std::optional<bool> answer_;
};

// The parse result is dereferenced unchecked, so the code must be one that parses.
std::unique_ptr<AppLocalizations> catalogue(const char* code) {
  return lookupAppLocalizations(*LocaleCode::parse(code));
}

class HandoffTest : public ControllerTest {
 protected:
  HandoffTest() { (void)prefs_->setString("quilvpn.routing.ru_route_target.v1", "__direct__"); }
  // Sets up a tunnel owned by slot-b while slot-a is active. The stored and chosen server gives a
  // later connect something to start. The call log is cleared last, so the tests see only the
  // calls made by the handoff.
  void slotBRunsTheTunnel() {
    storeServers({vless("a")});
    choose("a");
    wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-b"));
    hostReports("connected", VpnState::connected);
    host_.clearCalls();
  }
};

TEST_F(HandoffTest, OnlyAConfirmationMovesTheTunnel) {
  slotBRunsTheTunnel();
  const auto en = catalogue("en");
  // No answer and a refusal must come out the same: one question, no host call of any kind and an
  // unchanged owner. Both run on one fixture, so the second pass also relies on the first having
  // changed nothing.
  for (const std::optional<bool> answer : {std::optional<bool>{}, std::optional<bool>{false}}) {
    ScriptedDialog dialog(answer);
    EXPECT_FALSE(
        wait(confirmAndHandoffVpn(dialog, *en, container().settings().settingsStore(), controller(), "slot-b")));
    EXPECT_EQ(dialog.asked.size(), 1u);
    EXPECT_TRUE(host_.calls().empty());
    EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), "slot-b");
  }

  ScriptedDialog yes(true);
  EXPECT_TRUE(wait(confirmAndHandoffVpn(yes, *en, container().settings().settingsStore(), controller(), "slot-b")));
  // Other host calls may be in the log too, so only the three that matter are kept. Their order is
  // the point: the old tunnel stops before the new one is prepared and started.
  std::vector<QString> methods;
  for (const auto& call : host_.calls()) {
    if (call.method == "stopVpn" || call.method == "prepare" || call.method == "startVpn") {
      methods.push_back(call.method);
    }
  }
  EXPECT_EQ(methods, (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  EXPECT_EQ(host_.callsOf("startVpn")[0].args.value("ownerSlot").toString(), "slot-a");
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), "slot-a");
  // The stop inside a handoff must not count as the user's own disconnect.
  EXPECT_FALSE(controller().userDisconnected());
}

// Needs no running tunnel, since the owner is passed in as an argument and the empty answer ends
// the handoff after the question.
TEST_F(HandoffTest, TheDialogNamesTheOwningSlot) {
  // slot-b has a label; a client identifier no slot has is shown raw.
  (void)prefs_->setString("quilvpn.accounts.list.v1",
                          R"([{"client_id":"slot-a","email":"","label":""},)"
                          R"({"client_id":"slot-b","email":"b@example.org","label":"Work \"main\""}])");
  struct Case {
    const char* language;
    std::string owner;
    HandoffDialogTexts expected;
  };
  // The label is stored with JSON escapes and expected with plain quotes, so it has to be decoded
  // before it enters the sentence. For slot-b the label wins over the email address that is stored
  // as well.
  const std::vector<Case> cases{
      {"en",
       "slot-b",
       {"VPN is on another account",
        "Account Work \"main\" is currently connected. Disconnect it and connect this one?", "Cancel", "Switch"}},
      {"en",
       "gone-slot",
       {"VPN is on another account", "Account gone-slot is currently connected. Disconnect it and connect this one?",
        "Cancel", "Switch"}},
      {"ru",
       "slot-b",
       {"VPN в другом аккаунте", "Сейчас подключён аккаунт Work \"main\". Отключить его и подключить этот?", "Отмена",
        "Переключить"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.owner);
    ScriptedDialog dialog(std::nullopt);
    EXPECT_FALSE(wait(confirmAndHandoffVpn(dialog, *catalogue(c.language), container().settings().settingsStore(),
                                           controller(), c.owner)));
    // Stops the test here on a mismatch, because the lines below index the first entry.
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0].title, c.expected.title);
    EXPECT_EQ(dialog.asked[0].message, c.expected.message);
    EXPECT_EQ(dialog.asked[0].cancel, c.expected.cancel);
    EXPECT_EQ(dialog.asked[0].confirm, c.expected.confirm);
  }
}

TEST_F(HandoffTest, AFailedConnectAfterConfirmationReachesTheCaller) {
  slotBRunsTheTunnel();
  // The host call itself succeeds but its value is false, which the controller turns into
  // VpnPermissionDenied.
  host_.answer("prepare", HostOutcome::ok(false));
  ScriptedDialog yes(true);
  EXPECT_THROW(
      wait(confirmAndHandoffVpn(yes, *catalogue("en"), container().settings().settingsStore(), controller(), "slot-b")),
      VpnPermissionDenied);
  // The old tunnel is already stopped when the refusal comes, so a failed handoff has still sent
  // one stop.
  EXPECT_EQ(host_.count("stopVpn"), 1);
}

}  // namespace
}  // namespace ql::test
