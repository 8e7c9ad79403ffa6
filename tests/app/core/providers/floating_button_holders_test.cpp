// The seven floating-button holders of the container over a real
// preferences file and the fake host: a change is stored for the active
// slot, published, and then the host gets the kind's configuration for
// every slot (targets with their positions, folders and labels, the number
// of slots, the hint in the stored language).
#include "app/core/accounts/account_slots.h"
#include "app/core/i18n/locale_code.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "tests/app/core/providers/container_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class FloatingButtonHoldersTest : public ContainerTest {
 protected:
  // Three slots: "slot-a" (the first account, bare keys) with a folder,
  // "slot-b" (active) without one and known by its e-mail, "slot-c" with a
  // folder; the tunnel belongs to "slot-c".
  FloatingButtonHoldersTest() {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"client_id", "slot-a"}, {"email", "a@x.test"}, {"label", "Home"}});
    list.push_back({{"client_id", "slot-b"}, {"email", "b@x.test"}, {"label", ""}});
    list.push_back({{"client_id", "slot-c"}, {"email", ""}, {"label", "Cee"}});
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", "slot-a");
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", "slot-b");
    (void)prefs_->setString("quilvpn.accounts.vpn_owner.v1", "slot-c");
    (void)prefs_->setString("fs_root", "/r/a");
    (void)prefs_->setString("fs_root::a::slot-c", "/r/c");
    (void)prefs_->setBool("quilvpn.app.floating_flags_migrated.v2", true);
    (void)prefs_->setString("quilvpn.app.locale.v1", "en");
  }

  FloatingButtonNotifier& holder(FloatingButtonKind kind) { return container().settings().floatingButtonHolder(kind); }
};

QVariantMap tool(int n, const char* path, const char* clientId, const char* label) {
  return {{"n", n}, {"path", path}, {"clientId", clientId}, {"label", label}};
}

struct HolderCase {
  FloatingButtonKind kind;
  const char* key;
  const char* method;
  QVariantList targets;
  QString (AppLocalizations::*hint)() const;  // null: the kind has none
};

TEST_F(FloatingButtonHoldersTest, AChangeIsStoredPublishedAndThenSentForEverySlot) {
  const QVariantList tools = {tool(1, "/r/a", "slot-a", "Home"), tool(3, "/r/c", "slot-c", "Cee")};
  const std::vector<HolderCase> cases = {
      {FloatingButtonKind::vpn,
       "quilvpn.app.floating_button.v1",
       "setFloatingOverlay",
       {QVariantMap{{"n", 1}, {"clientId", "slot-a"}, {"owner", false}},
        QVariantMap{{"n", 2}, {"clientId", "slot-b"}, {"owner", false}},
        QVariantMap{{"n", 3}, {"clientId", "slot-c"}, {"owner", true}}},
       nullptr},
      {FloatingButtonKind::remote,
       "quilvpn.app.remote_floating_button.v1",
       "setFolderLauncherOverlay",
       {QVariantMap{{"n", 1}, {"clientId", "slot-a"}, {"path", "/r/a"}},
        QVariantMap{{"n", 2}, {"clientId", "slot-b"}, {"path", ""}},
        QVariantMap{{"n", 3}, {"clientId", "slot-c"}, {"path", "/r/c"}}},
       nullptr},
      // The capture buttons leave out "slot-b", which has no folder.
      {FloatingButtonKind::screenshot, "quilvpn.app.screenshot_button.v1", "setScreenshotOverlay", tools,
       &AppLocalizations::screenshotButtonHint},
      {FloatingButtonKind::photo, "quilvpn.app.photo_button.v1", "setPhotoOverlay", tools,
       &AppLocalizations::photoButtonHint},
      {FloatingButtonKind::notes, "quilvpn.app.notes_button.v1", "setNotesOverlay", tools,
       &AppLocalizations::notesButtonHint},
      {FloatingButtonKind::voice, "quilvpn.app.voice_button.v1", "setVoiceOverlay", tools,
       &AppLocalizations::voiceButtonHint},
      {FloatingButtonKind::textNote, "quilvpn.app.text_note_button.v1", "setTextNoteOverlay", tools,
       &AppLocalizations::textNoteButtonHint},
  };
  const auto english = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string key = c.key;
    (void)prefs_->setBool(key, true);
    (void)prefs_->setBool(key + "::a::slot-c", true);
    FloatingButtonNotifier& h = holder(c.kind);
    EXPECT_FALSE(h.value());
    std::vector<bool> published;
    Subscription watch = h.watch([&](bool, bool now) { published.push_back(now); });

    // The host's answer waits: by then the flag is stored and published.
    host_.hold(c.method);
    bool done = false;
    QObject context;
    QCoro::connect(h.set(true), &context, [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return host_.waiting(c.method) == 1; }));
    EXPECT_EQ(published, std::vector<bool>{true});
    EXPECT_EQ(stored(key + "::a::slot-b"), "true");
    host_.release(c.method, HostOutcome::ok());
    ASSERT_TRUE(spinUntil([&] { return done; }));

    ASSERT_EQ(host_.count(c.method), 1);
    const QVariantMap args = host_.callsOf(c.method)[0].args;
    EXPECT_EQ(args.value("enabled"), QVariant(true));
    EXPECT_EQ(args.value("targets").toList(), c.targets);
    EXPECT_EQ(args.value("accounts").toLongLong(), 3);
    if (c.hint != nullptr) {
      EXPECT_EQ(args.value("hint").toString(), ((*english).*c.hint)());
    } else {
      EXPECT_FALSE(args.contains("hint"));
    }
  }
}

TEST_F(FloatingButtonHoldersTest, NoTargetSendsTheKindDisabled) {
  // Only the active slot has the flag, and it has no folder.
  ql::test::waitFor(container().settings().textNoteButton().set(true));
  const QVariantMap args = host_.callsOf("setTextNoteOverlay").back().args;
  EXPECT_EQ(args,
            (QVariantMap{{"enabled", false}, {"targets", QVariantList{}}, {"accounts", qint64(1)}, {"hint", ""}}));
  EXPECT_TRUE(container().settings().textNoteButton().value());
}

TEST_F(FloatingButtonHoldersTest, TheTrayPlaceTurnsOnlyTheVpnButtonOff) {
  (void)prefs_->setString("quilvpn.app.buttons_place.v1", "tray");
  ql::test::waitFor(container().settings().floatingButton().set(true));
  ql::test::waitFor(container().settings().remoteFloatingButton().set(true));
  EXPECT_EQ(host_.callsOf("setFloatingOverlay").back().args.value("enabled"), QVariant(false));
  EXPECT_EQ(host_.callsOf("setFolderLauncherOverlay").back().args.value("enabled"), QVariant(true));
}

TEST_F(FloatingButtonHoldersTest, ASlotSwitchChangesEveryValueAndSendsNothing) {
  (void)prefs_->setBool("quilvpn.app.voice_button.v1::a::slot-c", true);
  (void)prefs_->setBool("quilvpn.app.floating_button.v1::a::slot-c", true);
  SettingsServices& s = container().settings();
  for (FloatingButtonKind kind : kFloatingButtonKinds) EXPECT_FALSE(s.floatingButtonHolder(kind).value());
  host_.clearCalls();

  ql::test::waitFor(AccountSlots(s.settingsStore()).switchActiveSlot("slot-c"));
  s.refreshActiveSlotId();
  spinTurns(5);
  for (FloatingButtonKind kind : kFloatingButtonKinds) {
    const bool on = kind == FloatingButtonKind::voice || kind == FloatingButtonKind::vpn;
    EXPECT_EQ(s.floatingButtonHolder(kind).value(), on) << floatingButtonKindName(kind);
  }
  EXPECT_TRUE(host_.calls().empty());

  // A toggle acts on the new slot; a sync sends without a change.
  ql::test::waitFor(s.floatingButton().toggle());
  EXPECT_EQ(stored("quilvpn.app.floating_button.v1::a::slot-c"), "false");
  ql::test::waitFor(s.voiceButton().syncOverlay());
  EXPECT_EQ(host_.count("setVoiceOverlay"), 1);
  EXPECT_EQ(host_.count("setFloatingOverlay"), 1);
}

TEST_F(FloatingButtonHoldersTest, PhotosFallBackToTheFirstAccountsFolderBeforeAnyAccountIsListed) {
  (void)prefs_->setString("quilvpn.accounts.list.v1", "[]");
  (void)prefs_->setString("quilvpn.accounts.active.v1", "slot-a");
  ql::test::waitFor(container().settings().photoButton().set(true));
  const QVariantMap args = host_.callsOf("setPhotoOverlay").back().args;
  EXPECT_EQ(args.value("enabled"), QVariant(true));
  EXPECT_EQ(args.value("targets").toList(), QVariantList{tool(1, "/r/a", "slot-a", "")});
  // The notes button has no such fallback.
  ql::test::waitFor(container().settings().notesButton().set(true));
  EXPECT_EQ(host_.callsOf("setNotesOverlay").back().args.value("enabled"), QVariant(false));
}

TEST_F(FloatingButtonHoldersTest, AFailedHostCallKeepsTheStoredValue) {
  host_.answer(QStringLiteral("setPhotoOverlay"), HostOutcome::error("broken"));
  (void)prefs_->setBool("quilvpn.app.photo_button.v1", true);  // slot-a qualifies
  EXPECT_THROW(ql::test::waitFor(container().settings().photoButton().set(true)), std::exception);
  EXPECT_TRUE(container().settings().photoButton().value());
  EXPECT_EQ(stored("quilvpn.app.photo_button.v1::a::slot-b"), "true");
}

}  // namespace
}  // namespace ql::test
