/*
 * Checks AppSettings against the fixture's preferences: what getters return while nothing is
 * stored, which values leave no key behind, and how the remote access flag is kept per account
 * slot. Each test builds its own AppSettings over repo(). Writes are waited for, then read back
 * through a getter or straight from prefs() to see the stored form.
 */
#include "app/core/settings/app_settings.h"

#include "settings_fixture.h"

namespace ql {
namespace {

using test::wait;

class AppSettingsTest : public test::SettingsTest {};

TEST_F(AppSettingsTest, DefaultsWhenNothingIsStored) {
  AppSettings s(repo());
  EXPECT_EQ(s.getAppLocale(), std::nullopt);
  EXPECT_EQ(s.getThemeMode(), "system");
  EXPECT_FALSE(s.getLaunchMinimized());
  EXPECT_FALSE(s.getLaunchOnBoot());
  EXPECT_TRUE(s.getShowNotification());
  EXPECT_FALSE(s.getAutostartSeeded());
  EXPECT_FALSE(s.getDataNoticeSeen());
  EXPECT_FALSE(s.isAutoUpdateEnabled());
  EXPECT_FALSE(s.isBetaChannel());
  EXPECT_EQ(s.getNotifiedUpdateVersion(), std::nullopt);
  EXPECT_TRUE(s.isPasteAsFileEnabled());
  EXPECT_EQ(s.pasteTextFormat(), "txt");
  EXPECT_EQ(s.pasteImageFormat(), "jpg");
  EXPECT_EQ(s.photoFit(), "fit");
  EXPECT_EQ(s.getDefaultCameraName(), "");
  EXPECT_FALSE(s.getRemoteAccessAutoStart());
}

TEST_F(AppSettingsTest, SettersThatRemoveOrSkip) {
  AppSettings s(repo());
  wait(s.setThemeMode("dark"));
  EXPECT_EQ(prefs().getString("quilvpn.app.theme_mode.v1"), "dark");
  // "system" is also what a missing key reads as, so choosing it removes the key instead of
  // storing the default.
  wait(s.setThemeMode("system"));
  EXPECT_FALSE(prefs().contains("quilvpn.app.theme_mode.v1"));
  EXPECT_EQ(s.getThemeMode(), "system");

  wait(s.setAppLocale("de"));
  EXPECT_EQ(s.getAppLocale(), "de");
  wait(s.setAppLocale(std::nullopt));
  EXPECT_FALSE(prefs().contains("quilvpn.app.locale.v1"));

  wait(s.setDefaultCameraName("USB Camera"));
  wait(s.setDefaultCameraName(""));
  EXPECT_FALSE(prefs().contains("camera_default_name"));
  EXPECT_EQ(s.getDefaultCameraName(), "");

  wait(s.setLastShareDir("   "));
  EXPECT_FALSE(prefs().contains("fs_last_share_dir"));
  // Blankness decides only whether a path is stored; a real path keeps its outer spaces, since
  // they may belong to the folder name.
  wait(s.setLastShareDir(" /home/u/Share "));
  EXPECT_EQ(prefs().getString("fs_last_share_dir"), " /home/u/Share ");
}

TEST_F(AppSettingsTest, RemoteAccessAutostartIsPerSlot) {
  const std::string legacy = "11111111-1111-4111-8111-111111111111";
  const std::string other = "22222222-2222-4222-8222-222222222222";
  seedSlots({{legacy, "", ""}, {other, "", ""}}, other);
  AppSettings s(repo());
  // The form without a slot acts on the active one, here the second, so the flag lands under that
  // slot's scoped key.
  wait(s.setRemoteAccessAutoStart(true));
  EXPECT_TRUE(s.getRemoteAccessAutoStartForSlot(other));
  EXPECT_FALSE(s.getRemoteAccessAutoStartForSlot(legacy));
  EXPECT_EQ(prefs().getBool("quilvpn.app.remote_access_autostart.v1::a::" + other), true);
  wait(s.setRemoteAccessAutoStartForSlot(other));
  EXPECT_FALSE(s.getRemoteAccessAutoStart());
}

}  // namespace
}  // namespace ql
