// The home screen over a real state container and VPN controller (the fake
// host, the stand-in account service on loopback): the view-model without a
// display, the page offscreen or under Xvfb with a PNG of each state checked
// in <build>/test-artifacts/home/.
#include "app/features/home/home_screen.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/server_rotation.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/features/home/home_ui.h"
#include "app/features/home/home_view_model.h"
#include "app/ui/kit/page_texts.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ql {
namespace {

using test::ViewHarness;

const char kArea[] = "home";

Server vless(const std::string& id, const std::string& name) {
  return Server::vless({.id = id, .name = name, .address = "127.0.0.1", .port = 443, .uuid = "u"});
}
Server wg(const std::string& id, const std::string& name) {
  return Server::wireGuard(
      {.id = id, .name = name, .address = "127.0.0.1", .port = 51820, .privateKey = "k", .peerPublicKey = "p"});
}

// The window side, scripted: the English catalogue, a hand-off question
// that answers what the test says, and installs that are only recorded.
class ScriptedUi final : public HomeUi, public HandoffDialog {
 public:
  const AppLocalizations& texts() const override { return pageTexts(nullptr); }
  HandoffDialog& handoffDialog() override { return *this; }
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts texts) override {
    asked.push_back(texts);
    std::optional<bool> a = answer;
    co_return a;
  }
  QCoro::Task<void> installUpdate(UpdateInfo info, std::function<void(const QString&)> showError) override {
    installs.push_back(info.versionName);
    if (!installError.isEmpty()) showError(installError);
    co_return;
  }
  std::optional<bool> answer;
  std::vector<HandoffDialogTexts> asked;
  std::vector<QString> installs;
  QString installError;
};

class HomeScreenTest : public test::ControllerTest {
 protected:
  HomeScreenTest() { homePageUrl(); }
  SettingsServices& settings() { return container().settings(); }
  SettingsStore& repo() { return settings().settingsStore(); }

  std::unique_ptr<HomeViewModel> model() {
    auto m =
        std::make_unique<HomeViewModel>(container().vpn(), container().accounts(), container().updates(), controller());
    m->setUi(ui_);
    test::spinTurns(5);
    return m;
  }
  void loadList() { test::wait(settings().servers().build()); }
  void owner(std::optional<std::string> slot) { test::wait(AccountSlots(repo()).setVpnOwnerSlot(std::move(slot))); }
  // The status word the host reports, and the owner the tunnel has.
  void status(const QString& word, VpnState state) { hostReports(word, state); }
  // The account record of a slot at the stand-in service.
  void accountAt(const std::string& slot, const std::string& email, bool admin) {
    service_.setReply("GET", QString::fromStdString("/app/account/" + slot),
                      fake::Reply::json({{"email", email}, {"is_admin", admin}, {"devices", nlohmann::json::array()}}));
  }
  static QString textOf(ViewHarness& h, const char* name) {
    QObject* o = h.findObject(QString::fromLatin1(name));
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
  }
  static bool shown(ViewHarness& h, const char* name) {
    QQuickItem* item = h.find(QString::fromLatin1(name));
    return item != nullptr && item->isVisible();
  }
  std::unique_ptr<ViewHarness> page(HomeViewModel* vm, QSize size = {420, 760}) {
    auto h = std::make_unique<ViewHarness>(size);
    h->setViewModel("vm", vm);
    EXPECT_TRUE(h->loadQml("import Quillon.Home\nHomePage { viewModel: vm }")) << h->errors().join('\n').toStdString();
    h->settle();
    return h;
  }

  std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
};

// The connect control by state, server list and selection: when it may be
// pressed, when it shows busy, and which hint it gives.
TEST_F(HomeScreenTest, ConnectControlFollowsStateListAndSelection) {
  struct Case {
    const char* name;
    const char* word;  // the host's status word
    VpnState state;
    bool servers;
    std::optional<std::string> choice;
    bool enabled;
    bool busy;
    const char* hint;
    const char* connectLabel;  // the filled button's label; empty: Disconnect shown instead
    const char* png;
  };
  const std::vector<Case> cases{
      {"a stored server", "disconnected", VpnState::disconnected, true, "v1", true, false, "", "Connect",
       "control-disconnected"},
      {"automatic", "disconnected", VpnState::disconnected, true, "__auto_foreign__", true, false, "", "Connect",
       nullptr},
      {"a group", "disconnected", VpnState::disconnected, true, "__group__:Nordic", true, false, "", "Connect",
       nullptr},
      {"direct", "disconnected", VpnState::disconnected, true, "__direct__", false, false, "Select a server above",
       "Connect", "control-direct-selection"},
      {"nothing chosen", "disconnected", VpnState::disconnected, true, std::nullopt, false, false,
       "Select a server above", "Connect", nullptr},
      {"a server no longer stored", "disconnected", VpnState::disconnected, true, "gone", false, false,
       "Select a server above", "Connect", nullptr},
      {"no servers, automatic", "disconnected", VpnState::disconnected, false, "__auto_foreign__", false, false,
       "Add a server on the \"Servers\" tab", "Connect", "control-no-servers"},
      {"no servers, a server id", "error", VpnState::error, false, "v1", false, false,
       "Add a server on the \"Servers\" tab", "Connect", nullptr},
      {"connecting", "connecting", VpnState::connecting, true, "v1", false, true, "", "Connecting…",
       "control-connecting"},
      {"error", "error", VpnState::error, true, "v1", true, false, "", "Connect", "control-error"},
      {"connected", "connected", VpnState::connected, true, "v1", true, false, "", "", "control-connected"},
      {"paused", "paused", VpnState::paused, true, "v1", true, false, "", "", "control-paused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeServers(c.servers ? std::vector<Server>{vless("v1", "Amsterdam"), wg("w1", "Oslo")} : std::vector<Server>{});
    loadList();
    choose(c.choice);
    status(QString::fromLatin1(c.word), c.state);
    auto vm = model();
    EXPECT_EQ(vm->connectEnabled(), c.enabled);
    EXPECT_EQ(vm->busy(), c.busy);
    EXPECT_EQ(vm->autoOrGroup(),
              c.choice && (c.choice->rfind("__auto", 0) == 0 || c.choice->rfind("__group__:", 0) == 0));
    EXPECT_EQ(vm->controlServerId(),
              c.servers && c.choice == std::optional<std::string>("v1") ? c.choice : std::nullopt);
    auto h = page(vm.get());
    const bool up = std::string(c.connectLabel).empty();
    EXPECT_EQ(shown(*h, "disconnectButton"), up);
    EXPECT_EQ(shown(*h, "connectButton"), !up);
    if (!up) {
      EXPECT_EQ(textOf(*h, "connectLabel"), QString::fromUtf8(c.connectLabel));
      EXPECT_EQ(h->find("connectButton")->isEnabled(), c.enabled);
      EXPECT_EQ(shown(*h, "connectRing"), c.busy);
      EXPECT_EQ(shown(*h, "cancelConnectButton"), c.busy);
      EXPECT_EQ(shown(*h, "controlHint"), std::string(c.hint) != "");
      if (std::string(c.hint) != "") EXPECT_EQ(textOf(*h, "controlHint"), QString::fromUtf8(c.hint));
    }
    EXPECT_EQ(shown(*h, "pausedNote"), c.state == VpnState::paused);
    if (c.png) h->savePng(kArea, QString::fromLatin1(c.png));
  }
}

// Every failure of a connect started here ends in one message, and the busy
// flag the control shows is set while it runs and cleared afterwards.
TEST_F(HomeScreenTest, AFailedConnectShowsOneMessageAndClearsBusy) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString message;
  };
  const std::vector<Case> cases{
      {"the service may not be used", [&] { host_.answer("prepare", HostOutcome::ok(false)); },
       "VPN permission not granted"},
      {"no server in scope", [&] { choose("__group__:Nobody"); },
       "No servers available in the selected mode — pick another server or country"},
      // The host's own words, not the wrapper's form with the error code.
      {"the host fails the start",
       [&] { host_.answer("startVpn", HostOutcome::error("START", "sing-box is missing: it belongs at /x/sing-box")); },
       "Error: sing-box is missing: it belongs at /x/sing-box"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeServers({vless("v1", "Amsterdam"), wg("w1", "Oslo")});
    loadList();
    choose("v1");
    host_.answerValue("prepare", true);
    host_.answer("startVpn", HostOutcome::ok());
    c.arrange();
    auto vm = model();
    QSignalSpy messages(vm->screen(), &ScreenChannel::messageRequested);
    std::vector<bool> busy;
    Subscription watch = container().vpn().vpnBusy().subscribe([&](bool, bool now) { busy.push_back(now); });
    vm->connectVpn();
    ASSERT_TRUE(test::spinUntil([&] { return messages.size() > 0; }));
    test::spinTurns(10);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), c.message);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(vm->busy());
    // The reason stays on the screen after the snack bar, until the next
    // connect starts.
    EXPECT_EQ(vm->connectError(), c.message);
    host_.answerValue("prepare", true);
    host_.answer("startVpn", HostOutcome::ok());
    choose("v1");
    ASSERT_TRUE(test::spinUntil([&] { return vm->connectEnabled(); }));
    vm->connectVpn();
    ASSERT_TRUE(test::spinUntil([&] { return !container().vpn().vpnBusy().get() && !starts().empty(); }));
    EXPECT_EQ(vm->connectError(), QString());
  }
}

// A successful connect shows nothing and clears the flag; "Cancel
// connection" clears it and stops the tunnel.
TEST_F(HomeScreenTest, ConnectAndCancelClearTheBusyFlag) {
  storeServers({vless("v1", "Amsterdam")});
  loadList();
  choose("v1");
  auto vm = model();
  QSignalSpy messages(vm->screen(), &ScreenChannel::messageRequested);
  vm->connectVpn();
  ASSERT_TRUE(test::spinUntil([&] { return !starts().empty() && !container().vpn().vpnBusy().get(); }));
  EXPECT_TRUE(messages.empty());

  status("connecting", VpnState::connecting);
  container().vpn().vpnBusy().set(true);
  EXPECT_TRUE(vm->busy());
  vm->cancelConnecting();
  EXPECT_FALSE(container().vpn().vpnBusy().get());
  ASSERT_TRUE(test::spinUntil([&] { return !host_.callsOf("stopVpn").empty(); }));
}

// A tunnel of another account slot: shown as down here, with the owner named
// on the account line; a connect asks to take it over first.
TEST_F(HomeScreenTest, AnotherSlotsTunnelIsShownDownAndConnectAsksFirst) {
  storeServers({vless("v1", "Amsterdam")});
  loadList();
  choose("v1");
  owner("slot-b");
  status("connected", VpnState::connected);
  auto vm = model();
  EXPECT_TRUE(vm->ownedByOther());
  EXPECT_EQ(vm->shownVpnState(), VpnState::disconnected);
  EXPECT_EQ(vm->headlineKey(), "homeStatusConnectedOtherAccount");
  EXPECT_EQ(vm->accountName(), QString::fromStdString(AccountSlot{"slot-b", "", ""}.display()));
  EXPECT_FALSE(vm->refreshShown());
  EXPECT_FALSE(vm->adminBadgeShown());
  EXPECT_TRUE(vm->connectEnabled());
  {
    auto h = page(vm.get());
    EXPECT_EQ(textOf(*h, "statusHeadline"), "Connected on another account");
    EXPECT_TRUE(shown(*h, "connectButton"));
    EXPECT_FALSE(shown(*h, "refreshButton"));
    h->savePng(kArea, "other-account");
  }

  // Declined: nothing happens, nothing is shown.
  ui_->answer = false;
  QSignalSpy messages(vm->screen(), &ScreenChannel::messageRequested);
  vm->connectVpn();
  ASSERT_TRUE(test::spinUntil([&] { return !ui_->asked.empty() && !container().vpn().vpnBusy().get(); }));
  test::spinTurns(10);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(starts().empty());

  // Accepted: the tunnel is stopped and started for this slot.
  ui_->answer = true;
  vm->connectVpn();
  ASSERT_TRUE(test::spinUntil([&] { return !starts().empty() && !container().vpn().vpnBusy().get(); }));
  EXPECT_EQ(AccountSlots(repo()).getVpnOwnerSlot(), "slot-a");
  EXPECT_TRUE(messages.empty());

  // An owner no stored slot has is named by its identifier.
  owner("slot-gone");
  status("connecting", VpnState::connecting);
  EXPECT_EQ(vm->accountName(), "slot-gone");
}

// The account line: never with one slot; with two, the active account's
// e-mail while connected (else the slot's name); nothing while down.
TEST_F(HomeScreenTest, AccountLineNamesTheAccount) {
  struct Case {
    const char* name;
    std::vector<std::string> slotList;
    VpnState state;
    const char* word;
    std::string email;  // the service's record of slot-a
    QString expected;
  };
  const std::vector<Case> cases{
      {"one slot", {"slot-a"}, VpnState::connected, "connected", "me@example.com", ""},
      {"two slots, connected",
       {"slot-a", "slot-b"},
       VpnState::connected,
       "connected",
       " me@example.com ",
       "me@example.com"},
      {"two slots, no e-mail",
       {"slot-a", "slot-b"},
       VpnState::connected,
       "connected",
       "",
       QString::fromStdString(AccountSlot{"slot-a", "", ""}.display())},
      {"two slots, disconnected", {"slot-a", "slot-b"}, VpnState::disconnected, "disconnected", "me@example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::spinTurns(20);
    controller_.reset();
    container_.reset();
    seedSlots(c.slotList, "slot-a");
    accountAt("slot-a", c.email, false);
    owner("slot-a");
    status(QString::fromLatin1(c.word), c.state);
    auto vm = model();
    ASSERT_TRUE(test::spinUntil([&] { return container().accounts().activeAccount().state().isReady(); }));
    test::spinTurns(5);
    EXPECT_EQ(vm->accountName(), c.expected);
  }
}

// The refresh button: shown only while this slot's tunnel is connected;
// during a repair both press and long press are off, a rotation leaves it
// on.
TEST_F(HomeScreenTest, RefreshIsDisabledOnlyDuringARepair) {
  storeServers({vless("v1", "Amsterdam")});
  loadList();
  choose("v1");
  owner("slot-a");
  status("connected", VpnState::connected);
  auto vm = model();
  ASSERT_TRUE(vm->refreshShown());
  auto h = page(vm.get());
  EXPECT_TRUE(h->find("refreshButton")->isEnabled());
  h->savePng(kArea, "refresh-ready");
  QSignalSpy messages(vm->screen(), &ScreenChannel::messageRequested);

  // The repair waits for the account service (which stalls for a while).
  service_.setDelay(0, std::chrono::milliseconds(800));
  service_.setDelay(1, std::chrono::milliseconds(800));
  vm->refresh();
  EXPECT_TRUE(vm->refreshBusy());
  h->settle(50);
  EXPECT_FALSE(h->find("refreshButton")->isEnabled());
  EXPECT_TRUE(shown(*h, "refreshRing"));
  h->savePng(kArea, "refresh-repairing");
  vm->rotate();  // ignored while repairing
  EXPECT_TRUE(messages.empty());
  ASSERT_TRUE(test::spinUntil([&] { return !vm->refreshBusy(); }));
  ASSERT_EQ(messages.size(), 1);
  const QString outcome = messages[0][0].toString();
  EXPECT_TRUE(outcome == "Repairing the connection…" || outcome == "Couldn't repair — server unavailable.")
      << outcome.toStdString();
  EXPECT_TRUE(h->find("refreshButton")->isEnabled());

  // A long press: the search message, then the rotation's text; the button
  // stays enabled.
  messages.clear();
  vm->rotate();
  EXPECT_FALSE(vm->refreshBusy());
  ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages[0][0].toString(), "Looking for another server…");
  EXPECT_EQ(messages[1][0].toString(), "Нет другого доступного сервера");

  // Not shown while down, nor without servers.
  status("connecting", VpnState::connecting);
  EXPECT_FALSE(vm->refreshShown());
}

TEST_F(HomeScreenTest, RotationNamesTheNextServer) {
  storeServers({vless("v1", "Amsterdam"),
                Server::hysteria2({.id = "h1", .name = "Oslo", .address = "127.0.0.1", .port = 443, .password = "p"})});
  loadList();
  choose("v1");
  owner("slot-a");
  status("connected", VpnState::connected);
  EXPECT_EQ(test::wait(rotateDefaultServer(controller(), container().settings())), "Переключаю на «Oslo»…");
  EXPECT_EQ(settings().defaultServerId().value(), "h1");

  // Nothing else to go to: the selection stays.
  storeServers({vless("v1", "Amsterdam")});
  loadList();
  choose("v1");
  EXPECT_EQ(test::wait(rotateDefaultServer(controller(), container().settings())), "Нет другого доступного сервера");
  EXPECT_EQ(settings().defaultServerId().value(), "v1");
}

// The route badge shows while the tunnel also carries an own server's home
// network; its internet label follows the selection.
TEST_F(HomeScreenTest, RouteBadgeFollowsTheHomeRouteAndSelection) {
  struct Case {
    const char* name;
    std::optional<std::string> choice;
    const char* subnets;  // the stored "id=subnet" entry
    bool shown;
    QString internetKey;
    QString internetName;
    const char* png;
  };
  const std::vector<Case> cases{
      {"a stored exit", "v1", "home=192.168.1.0/24", true, "", "Amsterdam", "route-badge"},
      {"direct", "__direct__", "home=192.168.1.0/24", true, "myServerExitDirect", "", nullptr},
      {"automatic", "__auto_foreign__", "home=192.168.1.0/24", true, "homeServerAuto", "", nullptr},
      {"a gone server", "gone", "home=192.168.1.0/24", true, "homeServerAuto", "", nullptr},
      {"no subnet", "v1", "home=", false, "", "", nullptr},
      {"subnet of another server", "v1", "v1=10.0.0.0/8", false, "", "", nullptr},
  };
  storeServers({vless("v1", "Amsterdam"), wg("home", "Home hub")});
  loadList();
  test::wait(repo().set(settings::kSelfServerHomeRoute, settings::OptionalText{"home"}));
  owner("slot-a");
  status("connected", VpnState::connected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    choose(c.choice);
    test::wait(repo().set(settings::kSelfServerLanSubnets, StringList{c.subnets}));
    auto vm = model();
    EXPECT_EQ(vm->routeBadgeShown(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(vm->routeInternetKey(), c.internetKey);
    EXPECT_EQ(vm->routeInternetName(), c.internetName);
    EXPECT_EQ(vm->routeHomeNet(), "Home hub · 192.168.1.0/24");
    if (c.png) {
      auto h = page(vm.get());
      EXPECT_EQ(textOf(*h, "routeInternet"), "Internet: Amsterdam");
      EXPECT_EQ(textOf(*h, "routeHomeNet"), "Home network: Home hub · 192.168.1.0/24");
      h->savePng(kArea, QString::fromLatin1(c.png));
    }
  }
  // Gone as soon as the tunnel is not connected.
  status("connecting", VpnState::connecting);
  EXPECT_FALSE(model()->routeBadgeShown());
}

// The administrator badge names the server in use, by name and protocol,
// else by its raw id, else by the selection.
TEST_F(HomeScreenTest, AdminBadgeNamesTheServerInUse) {
  struct Case {
    const char* name;
    bool admin;
    std::optional<std::string> choice;
    std::optional<std::string> lastAuto;
    bool shown;
    QString key;
    QString label;
  };
  const std::vector<Case> cases{
      {"not an administrator", false, "v1", std::nullopt, false, "", ""},
      {"a fixed server", true, "w1", std::nullopt, true, "", "Oslo · WireGuard"},
      {"an automatic result no longer stored", true, "__auto_foreign__", "gone-7", true, "", "gone-7"},
      {"nothing in use, automatic", true, "__auto_foreign__", std::nullopt, true, "homeServerAuto", ""},
      {"nothing in use, nothing chosen", true, std::nullopt, std::nullopt, true, "", "—"},
  };
  storeServers({vless("v1", "Amsterdam"), wg("w1", "Oslo")});
  loadList();
  owner("slot-a");
  status("connected", VpnState::connected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    container().accounts().invalidateActiveAccount();
    accountAt("slot-a", "admin@example.com", c.admin);
    choose(c.choice);
    controller().autoChoice().memory().lastAutoId = c.lastAuto;
    auto vm = model();
    ASSERT_TRUE(test::spinUntil([&] { return container().accounts().activeAccount().state().isReady(); }));
    test::spinTurns(5);
    EXPECT_EQ(vm->adminBadgeShown(), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(vm->adminServerKey(), c.key);
    EXPECT_EQ(vm->adminServerName(), c.label);
    if (c.label == "Oslo · WireGuard") {
      auto h = page(vm.get());
      EXPECT_EQ(textOf(*h, "adminServer"), "Server: Oslo · WireGuard");
      h->savePng(kArea, "admin-badge");
    }
  }
}

// The update banner: the version (with the beta tag), "Update" hands the
// release to the installer, "Hide" lasts while this home screen lives.
TEST_F(HomeScreenTest, UpdateBannerShowsHidesAndComesBackWithANewScreen) {
  host_.answerValue("appVersion", QVariantMap{{"versionName", "9.0.0"}, {"versionCode", 90}});
  updates_.latest = UpdateInfo{.versionCode = 99, .versionName = "9.1.0", .url = "https://127.0.0.1/x", .isBeta = true};
  test::wait(settings().settingsStore().set(settings::kBetaChannel, true));
  auto vm = model();
  ASSERT_TRUE(test::spinUntil([&] { return vm->updateShown(); }));
  EXPECT_EQ(vm->updateVersion(), "9.1.0");
  EXPECT_TRUE(vm->updateBeta());
  auto h = page(vm.get());
  EXPECT_EQ(textOf(*h, "updateText"), "Version 9.1.0 (beta) available");
  h->savePng(kArea, "update-banner-beta");

  ui_->installError = "Не удалось скачать обновление";
  QSignalSpy messages(vm->screen(), &ScreenChannel::messageRequested);
  h->click(h->find("updateButton"));
  ASSERT_TRUE(test::spinUntil([&] { return !ui_->installs.empty(); }));
  EXPECT_EQ(ui_->installs.front(), "9.1.0");
  ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages[0][0].toString(), "Не удалось скачать обновление");

  h->click(h->find("updateHide"));
  EXPECT_FALSE(vm->updateShown());
  EXPECT_FALSE(shown(*h, "updateBanner"));
  h.reset();
  vm.reset();
  EXPECT_TRUE(model()->updateShown());
}

// The service banner: shown as received (plain text), not when blank or
// inactive.
TEST_F(HomeScreenTest, ServiceBannerIsPlainAndHiddenWhenBlank) {
  struct Case {
    const char* name;
    bool active;
    QString text;
    bool shown;
  };
  const std::vector<Case> cases{
      {"markup stays text", true, "Maintenance <b>tonight</b> &amp; tomorrow", true},
      {"spaces only", true, "   ", false},
      {"inactive", false, "Maintenance", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setReply("GET", "/app/system-message",
                      fake::Reply::json({{"active", c.active}, {"text", c.text.toStdString()}, {"id", 4}}));
    container().accounts().systemMessage().invalidate();
    auto vm = model();
    ASSERT_TRUE(test::spinUntil([&] { return container().accounts().systemMessage().state().isReady(); }));
    test::spinTurns(5);
    EXPECT_EQ(vm->bannerShown(), c.shown);
    if (!c.shown) continue;
    auto h = page(vm.get());
    EXPECT_EQ(textOf(*h, "serviceBannerText"), c.text);
    EXPECT_EQ(h->find("serviceBannerText")->property("textFormat").toInt(), Qt::PlainText);
    h->savePng(kArea, "service-banner");
  }
}

// The remote-folder section belongs to a connected tunnel only.
TEST_F(HomeScreenTest, RemoteFolderSectionOnlyWhileConnected) {
  const std::vector<std::pair<QString, VpnState>> states{{"connected", VpnState::connected},
                                                         {"paused", VpnState::paused},
                                                         {"connecting", VpnState::connecting},
                                                         {"disconnected", VpnState::disconnected}};
  auto vm = model();
  for (const auto& [word, state] : states) {
    status(word, state);
    EXPECT_EQ(vm->remoteFolderShown(), state == VpnState::connected) << word.toStdString();
  }
}

// The app bar: the floating VPN button switch changes at once; Settings
// asks for "/settings".
TEST_F(HomeScreenTest, AppBarTogglesTheFloatingButtonAndOpensSettings) {
  host_.answer("setFloatingOverlay", HostOutcome::ok());
  auto vm = model();
  auto h = page(vm.get());
  EXPECT_FALSE(vm->floatingButtonOn());
  h->savePng(kArea, "app-bar-floating-off");
  h->click(h->find("floatingButtonToggle"));
  ASSERT_TRUE(test::spinUntil([&] { return vm->floatingButtonOn(); }));
  EXPECT_TRUE(settings().floatingButton().value());
  h->settle(100);
  h->savePng(kArea, "app-bar-floating-on");

  QSignalSpy navigation(vm->screen(), &ScreenChannel::navigationRequested);
  h->click(h->find("homeSettingsButton"));
  ASSERT_EQ(navigation.size(), 1);
  EXPECT_EQ(navigation[0][0].toString(), "/settings");
}

// A connect that fails for want of the engine leaves the reason readable on
// the page after the snack bar has gone: which file is missing and where it
// belongs.
TEST_F(HomeScreenTest, AFailedConnectStaysReadableOnThePage) {
  storeServers({vless("v1", "Amsterdam")});
  loadList();
  choose("v1");
  host_.answerValue("prepare", true);
  host_.answer("startVpn", HostOutcome::error(
                               "START", "sing-box is missing: the VPN engine program belongs at /opt/ql/bin/sing-box"));
  auto vm = model();
  auto h = page(vm.get(), {719, 760});
  QObject* banner = h->findObject("connectErrorBanner");
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->property("visible").toBool());
  ASSERT_TRUE(test::spinUntil([&] { return vm->connectEnabled(); }));
  vm->connectVpn();
  ASSERT_TRUE(h->waitFor([&] { return banner->property("visible").toBool(); }));
  EXPECT_EQ(h->findObject("bannerText")->property("text").toString(),
            "Error: sing-box is missing: the VPN engine program belongs at /opt/ql/bin/sing-box");
  h->settle(300);
  h->savePng(kArea, "connect-failed-engine-missing");
}

// A message from an object living as long as the screen reaches its snack
// bar.
TEST_F(HomeScreenTest, ShowMessageReachesTheSnackBar) {
  auto vm = model();
  auto h = page(vm.get());
  QMetaObject::invokeMethod(vm.get(), "showMessage", Q_ARG(QString, QStringLiteral("Синхронизация <i>готова</i>")));
  QObject* bar = h->findObject("homeSnackBar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(h->waitFor([&] { return bar->property("shown").toBool(); }));
  EXPECT_EQ(bar->property("text").toString(), "Синхронизация <i>готова</i>");
  h->settle(300);
  h->savePng(kArea, "snack-bar");
}

}  // namespace
}  // namespace ql
