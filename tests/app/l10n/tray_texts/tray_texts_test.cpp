// The tray texts as the application sends them with "setTraySlots" and the
// desktop host keeps them: every key of the host's tray with its catalogue
// text, in the language code outside the views picks.
#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "app/l10n/catalogue/tray_strings.h"
#include "host/bridge/desktop_bridge.h"
#include "host/bridge/vpn_method_handler.h"
#include "host/tray/tray_model.h"
#include "tests/host/host_test_support.h"
#include "tests/support/coro_wait.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ql {
namespace {

// The host's handler and the application's end of "quilvpn/vpn" on one
// in-process messenger, as the host wires them.
class TrayTextsTest : public ::testing::Test {
 protected:
  TrayTextsTest()
      : messenger_([](std::function<void()> task) {
          QMetaObject::invokeMethod(&host::test::qtApp(), std::move(task), Qt::QueuedConnection);
        }) {
    window_ = std::make_unique<QWidget>();
    bridge_ = std::make_unique<host::DesktopBridge>(messenger_, window_.get(), &host::HandleVpnMethodCall);
    appSide_ = std::make_unique<MessengerHost>(messenger_);
    channel_ = std::make_unique<VpnPlatformChannel>(*appSide_, *appSide_);
  }
  ~TrayTextsTest() override {
    channel_.reset();
    appSide_.reset();
    bridge_.reset();
    window_.reset();
  }

  // Pushes one slot with the texts of `l10n` and returns what the host keeps.
  std::map<std::string, std::string> push(const AppLocalizations& l10n) {
    const QVariantList traySlots = {QVariantMap{{"n", 1}, {"clientId", "c1"}, {"label", "Home"}}};
    test::waitFor(channel_->setTraySlots(traySlots, 1, buildTrayStrings(l10n)));
    return bridge_->ui().trayTexts;
  }

  host::test::PrivateHome home_;
  channel::ChannelMessenger messenger_;
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<host::DesktopBridge> bridge_;
  std::unique_ptr<MessengerHost> appSide_;
  std::unique_ptr<VpnPlatformChannel> channel_;
};

// Every tray key arrives with its own message's text, in every language,
// also where two tray texts of a language read the same.
TEST_F(TrayTextsTest, TheHostKeepsEveryTrayTextOfTheLanguage) {
  for (auto code : kCatalogueLanguages) {
    SCOPED_TRACE(std::string(code));
    const auto l10n = createAppLocalizations(code);
    std::map<std::string, std::string> expected;
    for (const auto& t : kTrayTexts) expected[std::string(t.key)] = ((*l10n).*t.text)().toStdString();
    EXPECT_EQ(push(*l10n), expected);
  }
}

// The keys are the host's own: each has a built-in text the pushed one
// replaces, and the host's menus and tooltips then show the catalogue's
// texts.
TEST_F(TrayTextsTest, TheHostsMenusAndTooltipsShowThem) {
  std::set<std::string_view> keys;
  for (const auto& t : kTrayTexts) {
    EXPECT_FALSE(host::BuiltInTrayText(t.key).empty()) << t.key << " is no tray key of the host";
    keys.insert(t.key);
  }
  EXPECT_EQ(keys.size(), kTrayTexts.size());

  const auto de = createAppLocalizations("de");
  push(*de);
  const host::HostUiState& ui = bridge_->ui();
  ASSERT_FALSE(ui.traySlots.empty());
  const host::TraySlot& slot = ui.traySlots.front();
  std::vector<std::string> vpnMenu, folderMenu;
  for (const auto& item : host::TrayMenuItems(ui, &slot, false, "disconnected")) vpnMenu.push_back(item.text);
  for (const auto& item : host::TrayMenuItems(ui, &slot, true, "disconnected")) folderMenu.push_back(item.text);
  auto has = [](const std::vector<std::string>& menu, const QString& text) {
    return std::find(menu.begin(), menu.end(), text.toStdString()) != menu.end();
  };
  EXPECT_TRUE(has(vpnMenu, de->trayMenuConnect()));
  EXPECT_TRUE(has(vpnMenu, de->trayMenuQuit()));
  EXPECT_TRUE(has(folderMenu, de->trayMenuShareOn()));
  const auto look = host::VpnLook(ui, slot, "disconnected");
  EXPECT_EQ(host::TrayText(ui, look.key), de->trayTipVpnOff().toStdString());
}

// The pairing of keys and messages, in English.
TEST_F(TrayTextsTest, EachKeyHasItsOwnMessage) {
  const auto en = createAppLocalizations("en");
  const auto kept = push(*en);
  const std::map<std::string, std::string> expected = {
      {"vpnOn", "VPN connected"},
      {"vpnConnecting", "VPN connecting…"},
      {"vpnError", "VPN error"},
      {"vpnOff", "VPN off"},
      {"vpnOther", "VPN is on under another account"},
      {"folderOff", "My folder: sharing off"},
      {"folderLocal", "My folder: shared on the local network"},
      {"folderWorld", "My folder: shared over the internet"},
      {"folderSyncing", "My folder: syncing…"},
      {"menuOpen", "Open"},
      {"menuConnect", "Connect"},
      {"menuDisconnect", "Disconnect"},
      {"menuChangeServer", "Change server"},
      {"menuRepair", "Repair internet"},
      {"menuShareOn", "Share on the network"},
      {"menuShareOff", "Stop sharing on the network"},
      {"menuWorldOn", "Share over the internet"},
      {"menuWorldOff", "Stop sharing over the internet"},
      {"menuQuit", "Quit"},
  };
  EXPECT_EQ(kept, expected);
}

// Outside the views the language is the stored choice, else the system's;
// one the catalogue lacks gives English. Each push is built anew, so a
// change of language reaches the host with the next push.
TEST_F(TrayTextsTest, TheLanguageOutsideTheViewsDecides) {
  const auto polish = push(*appLocalizationsOutsideViews(std::nullopt, LocaleCode::parse("pl_PL")));
  EXPECT_EQ(polish.at("menuQuit"), "Quit");
  EXPECT_EQ(polish.at("vpnOn"), "VPN connected");

  const auto russian = push(*appLocalizationsOutsideViews(std::nullopt, LocaleCode::parse("ru_RU")));
  EXPECT_EQ(russian.at("menuQuit"), "Выход");
  EXPECT_EQ(russian.at("vpnOther"), "VPN включён под другим аккаунтом");

  const auto chosen = push(*appLocalizationsOutsideViews(std::string("de"), LocaleCode::parse("ru_RU")));
  EXPECT_EQ(chosen.at("menuQuit"), createAppLocalizations("de")->trayMenuQuit().toStdString());
  EXPECT_EQ(chosen.size(), kTrayTexts.size());
}

}  // namespace
}  // namespace ql
