#include "app/core/settings/floating_button_settings.h"

#include "app/core/accounts/account_slots.h"
#include "settings_fixture.h"

#include <algorithm>

namespace ql {
namespace {

using test::wait;

const std::string kA = "11111111-1111-4111-8111-111111111111";  // legacy slot
const std::string kB = "22222222-2222-4222-8222-222222222222";
const std::string kC = "33333333-3333-4333-8333-333333333333";

class FloatingButtonsTest : public test::SettingsTest {
 protected:
  void threeSlots(const std::string& active = kA) {
    seedSlots({{kA, "a@example.com", ""}, {kB, "b@example.com", "Work"}, {kC, "", ""}}, active);
  }
  std::string scoped(std::string_view key, const std::string& id) { return repo().scopedKeyFor(key, id); }
  void setRoot(const std::string& id, const std::string& root) { (void)prefs().setString(scoped("fs_root", id), root); }
};

TEST_F(FloatingButtonsTest, ToolTargetsCountEverySlotAndNeedAFolder) {
  threeSlots();
  FloatingButtonSettings b(repo());
  wait(b.setNotesButtonForSlot(kB, true));
  setRoot(kB, "/data/b");
  wait(b.setTextNoteButtonForSlot(kA, true));  // on, but no folder
  wait(b.setVoiceButtonForSlot(kA, true));
  wait(b.setVoiceButtonForSlot(kC, true));
  setRoot(kA, "/data/a");
  setRoot(kC, "/data/c");

  EXPECT_EQ(b.notesTargetsByAccount(), (std::vector<ToolTarget>{{2, "/data/b", kB, "Work"}}));
  EXPECT_EQ(b.voiceTargetsByAccount(),
            (std::vector<ToolTarget>{{1, "/data/a", kA, "a@example.com"}, {3, "/data/c", kC, ""}}));
  wait(b.setTextNoteButtonForSlot(kB, true));
  EXPECT_EQ(b.textNoteTargetsByAccount(),
            (std::vector<ToolTarget>{{1, "/data/a", kA, "a@example.com"}, {2, "/data/b", kB, "Work"}}));
  // The legacy slot keeps the bare keys; the others are scoped.
  EXPECT_EQ(prefs().getString("fs_root"), "/data/a");
  EXPECT_EQ(prefs().getBool("quilvpn.app.notes_button.v1::a::" + kB), true);
}

TEST_F(FloatingButtonsTest, PhotoAndScreenshotFallBackToTheFirstAccountsFolder) {
  // The first account's folder under the bare key, while the slot list does
  // not name the first account (so no slot qualifies on its own).
  threeSlots(kA);
  FloatingButtonSettings b(repo());
  wait(b.setPhotoButton(true));
  wait(b.setScreenshotButton(true));
  (void)prefs().setString("fs_root", "/data/legacy");
  (void)prefs().setString("quilvpn.accounts.list.v1",
                          R"([{"client_id":")" + kB + R"(","email":"b@example.com","label":""}])");
  const std::vector<ToolTarget> fallback{{1, "/data/legacy", kA, ""}};
  EXPECT_EQ(b.photoTargetsByAccount(), fallback);
  EXPECT_EQ(b.screenshotTargetsByAccount(), fallback);
  wait(b.setPhotoButton(false));
  EXPECT_TRUE(b.photoTargetsByAccount().empty());
}

TEST_F(FloatingButtonsTest, AnotherAccountIsNotGivenTheFirstAccountsFolder) {
  // Captures of the second account must not land in the first account's
  // folder, which syncs with that other account's devices.
  threeSlots(kB);
  FloatingButtonSettings b(repo());
  wait(b.setPhotoButton(true));
  wait(b.setScreenshotButton(true));
  (void)prefs().setString("fs_root", "/data/legacy");
  EXPECT_TRUE(b.photoTargetsByAccount().empty());
  EXPECT_TRUE(b.screenshotTargetsByAccount().empty());
}

TEST_F(FloatingButtonsTest, PhotoTargetsUseTheSlotsOwnFoldersFirst) {
  threeSlots(kB);
  FloatingButtonSettings b(repo());
  wait(b.setPhotoButtonForSlot(kC, true));
  setRoot(kC, "/data/c");
  (void)prefs().setString("fs_root", "/data/legacy");
  EXPECT_EQ(b.photoTargetsByAccount(), (std::vector<ToolTarget>{{3, "/data/c", kC, ""}}));
}

TEST_F(FloatingButtonsTest, VpnAndRemoteButtonLists) {
  // Flags set before anything was read: the first account's own flag must
  // not be taken for a global flag of an older version and spread.
  threeSlots();
  FloatingButtonSettings b(repo());
  wait(b.setFloatingButtonForSlot(kA, true));
  wait(b.setFloatingButtonForSlot(kC, true));
  wait(AccountSlots(repo()).setVpnOwnerSlot(kC));
  EXPECT_EQ(b.vpnFloatingSlots(), (std::vector<VpnFloatingSlot>{{1, kA, false}, {3, kC, true}}));

  wait(b.setRemoteFloatingButtonForSlot(kB, true));
  wait(b.setRemoteFloatingButtonForSlot(kC, true));
  setRoot(kC, "/data/c");
  EXPECT_EQ(b.remoteFloatingSlots(), (std::vector<RemoteFloatingSlot>{{2, kB, ""}, {3, kC, "/data/c"}}));
}

TEST_F(FloatingButtonsTest, TraySlotsDescribeEverySlot) {
  threeSlots();
  FloatingButtonSettings b(repo());
  wait(AccountSlots(repo()).setVpnOwnerSlot(kB));
  (void)prefs().setBool(scoped("fs_running", kB), true);
  (void)prefs().setBool(scoped("fs_remote_enabled", kB), true);
  (void)prefs().setBool(scoped("fs_sync_devices", kB), false);

  TraySlot a{1, kA, "a@example.com"};
  TraySlot bb{2, kB, "Work", true, true, true, false, false};
  TraySlot c{3, kC, ""};
  EXPECT_EQ(b.macUtilsTraySlots(), (std::vector<TraySlot>{a, bb, c}));
  // A fresh slot's defaults: not running, no remote access, sync on.
  EXPECT_FALSE(c.fsRunning);
  EXPECT_TRUE(c.syncEnabled);
}

// The application's button records are the channel's own: each reaches the
// host's one reader of overlay targets with every field it carries, and
// sends exactly the keys of its family's shape.
TEST(ButtonTargetRecords, ReachTheHostsReaderWithTheirFamilysKeys) {
  const auto keysOf = [](const channel::ChannelValue& v) {
    std::vector<std::string> keys;
    for (const auto& [k, value] : *v.get<channel::ChannelMap>()) keys.push_back(*k.get<std::string>());
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  using channel::OverlayTargetEntry;

  const channel::ChannelValue tool = ToolTarget{2, "/data/b", "id-b", "Work"}.toChannel();
  EXPECT_EQ(keysOf(tool), (std::vector<std::string>{"clientId", "label", "n", "path"}));
  const OverlayTargetEntry toolRead = OverlayTargetEntry::fromChannel(tool);
  EXPECT_EQ(toolRead.n, 2);
  EXPECT_EQ(toolRead.path, "/data/b");
  EXPECT_EQ(toolRead.clientId, "id-b");

  const channel::ChannelValue vpn = VpnFloatingSlot{3, "id-c", true}.toChannel();
  EXPECT_EQ(keysOf(vpn), (std::vector<std::string>{"clientId", "n", "owner"}));
  const OverlayTargetEntry vpnRead = OverlayTargetEntry::fromChannel(vpn);
  EXPECT_EQ(vpnRead.n, 3);
  EXPECT_EQ(vpnRead.clientId, "id-c");
  EXPECT_TRUE(vpnRead.owner);

  const channel::ChannelValue folder = RemoteFloatingSlot{1, "id-a", "/data/a"}.toChannel();
  EXPECT_EQ(keysOf(folder), (std::vector<std::string>{"clientId", "n", "path"}));
  const OverlayTargetEntry folderRead = OverlayTargetEntry::fromChannel(folder);
  EXPECT_EQ(folderRead.n, 1);
  EXPECT_EQ(folderRead.clientId, "id-a");
  EXPECT_EQ(folderRead.path, "/data/a");
}

TEST_F(FloatingButtonsTest, ButtonsPlace) {
  const struct {
    std::optional<std::string> stored;
    bool allowed;
  } cases[] = {{std::nullopt, true}, {"both", true}, {"floating", true}, {"tray", false}, {"Tray", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<none>"));
    if (c.stored) {
      (void)prefs().setString("quilvpn.app.buttons_place.v1", *c.stored);
    } else {
      (void)prefs().remove("quilvpn.app.buttons_place.v1");
    }
    FloatingButtonSettings b(repo());
    EXPECT_EQ(b.getButtonsPlace(), c.stored.value_or("both"));
    EXPECT_EQ(b.floatingButtonsAllowed(), c.allowed);
  }
}

TEST_F(FloatingButtonsTest, GlobalFlagsMigrateToEverySlotOnce) {
  threeSlots();
  // Before accounts, the flags were global (the legacy slot's bare keys).
  (void)prefs().setBool("quilvpn.app.floating_button.v1", true);
  (void)prefs().setBool("quilvpn.app.screenshot_button.v1", true);
  (void)prefs().setBool("quilvpn.app.photo_button.v1", true);  // never migrated
  reopen();

  {
    FloatingButtonSettings b(repo());
    EXPECT_TRUE(b.getFloatingButtonForSlot(kC));  // the first read migrates
    EXPECT_TRUE(prefs().getBool("quilvpn.app.floating_flags_migrated.v2").value_or(false));
    for (const auto& id : {kA, kB, kC}) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(b.getFloatingButtonForSlot(id));
      EXPECT_TRUE(b.getScreenshotButtonForSlot(id));
      EXPECT_FALSE(b.getRemoteFloatingButtonForSlot(id));
    }
    EXPECT_FALSE(b.getPhotoButtonForSlot(kB));
    wait(b.setFloatingButtonForSlot(kB, false));
  }
  // The next start must not turn the switched-off flag back on.
  reopen();
  FloatingButtonSettings b(repo());
  EXPECT_EQ(b.vpnFloatingSlots(), (std::vector<VpnFloatingSlot>{{1, kA, false}, {3, kC, false}}));
  EXPECT_FALSE(b.getFloatingButtonForSlot(kB));
}

TEST_F(FloatingButtonsTest, MigrationRunsFromTheTargetListsAndOnlyForTheThreeOldFlags) {
  threeSlots();
  (void)prefs().setBool("quilvpn.app.remote_floating_button.v1", true);
  (void)prefs().setBool("quilvpn.app.notes_button.v1", true);
  reopen();
  FloatingButtonSettings b(repo());
  setRoot(kB, "/data/b");
  EXPECT_EQ(b.remoteFloatingSlots().size(), 3u);
  EXPECT_TRUE(b.notesTargetsByAccount().empty());  // the legacy slot has no folder
  EXPECT_FALSE(b.getNotesButtonForSlot(kB));
}

TEST_F(FloatingButtonsTest, ActiveSlotFormsFollowTheActiveSlot) {
  threeSlots(kB);
  FloatingButtonSettings b(repo());
  wait(b.setVoiceButton(true));
  EXPECT_TRUE(b.getVoiceButtonForSlot(kB));
  EXPECT_FALSE(b.getVoiceButtonForSlot(kA));
  wait(AccountSlots(repo()).switchActiveSlot(kA));
  EXPECT_FALSE(b.getVoiceButton());
}

}  // namespace
}  // namespace ql
