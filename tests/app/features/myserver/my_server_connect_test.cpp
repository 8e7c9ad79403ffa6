/*
 * Tests the connect control for the user's own servers at two levels. A table feeds plain route
 * facts to connectControlState and compares target, mode and label key. The fixture tests then run
 * the model over a scripted host, with one foreign and two own servers, and drive it directly or
 * through a rendered view. The results that count are the host calls, the saved choice, the saved
 * home route and the message keys. One model serves a whole test, so table rows inherit what
 * earlier rows left behind.
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/own_servers/own_server_routes.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/features/myserver/my_server_connect_model.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/support/ui/view_harness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {
namespace {

const char kArea[] = "myserver";
using Id = std::optional<std::string>;

// A pick in the control wins over the saved route as long as it still makes sense: picked y with
// home route x gives y, but once y is no longer an own server the target falls back to x.
TEST(ConnectControlState, PickerAndButtonFollowTheRouteFacts) {
  const std::vector<Server> servers{vless("f1", "de.example.net"), vless("x", "home.example.net"),
                                    wireGuard("y", "cottage.example.net")};
  struct Case {
    const char* what;
    std::vector<std::string> own;
    Id choice;
    Id homeRoute;
    std::optional<VpnState> vpn;
    Id target;
    bool shown;
    std::string shownTarget;
    bool disconnect;
    QString key;
  };
  const Case cases[] = {
      {"no own server: no control", {}, "f1", std::nullopt, VpnState::connected, std::nullopt, false, "", false, ""},
      {"an own id that is not listed is no own server",
       {"gone"},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false,
       "",
       false,
       ""},
      {"without my server chosen",
       {"x", "y"},
       "__auto_foreign__",
       std::nullopt,
       VpnState::disconnected,
       std::nullopt,
       true,
       "__auto_foreign__",
       false,
       "trayMenuConnect"},
      {"nothing chosen: the first own server",
       {"y", "x"},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       true,
       "x",
       false,
       "myServerConnect"},
      {"connected with x as home route",
       {"x", "y"},
       "__auto_foreign__",
       "x",
       VpnState::connected,
       std::nullopt,
       true,
       "x",
       true,
       "trayMenuDisconnect"},
      {"connecting through own exit y",
       {"x", "y"},
       "y",
       std::nullopt,
       VpnState::connecting,
       std::nullopt,
       true,
       "y",
       true,
       "trayMenuDisconnect"},
      {"paused is not up",
       {"x", "y"},
       "y",
       std::nullopt,
       VpnState::paused,
       std::nullopt,
       true,
       "y",
       false,
       "myServerConnect"},
      {"connected through a foreign server",
       {"x"},
       "f1",
       std::nullopt,
       VpnState::connected,
       std::nullopt,
       true,
       "__auto_foreign__",
       false,
       "trayMenuConnect"},
      {"a picked own server changes only the button",
       {"x", "y"},
       "__auto_foreign__",
       "x",
       VpnState::connected,
       "y",
       true,
       "y",
       false,
       "myServerConnect"},
      {"picking without my server",
       {"x", "y"},
       "__auto_foreign__",
       "x",
       VpnState::connected,
       "__auto_foreign__",
       true,
       "__auto_foreign__",
       false,
       "trayMenuConnect"},
      {"a picked server that is no longer own",
       {"x"},
       "__auto_foreign__",
       "x",
       VpnState::disconnected,
       "y",
       true,
       "x",
       false,
       "myServerConnect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Own ids {y, x} with nothing chosen give x: the first own server is taken in the order of the
    // server list, f1, x, y, and not in the order of the ids.
    const ConnectControlState s = connectControlState({servers, c.own, c.choice, c.homeRoute, c.vpn, c.target});
    EXPECT_EQ(s.shown, c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(s.target, c.shownTarget);
    // Disconnect needs a target that is in use and a tunnel that is connected or connecting. The
    // paused row keeps y as target but offers to connect, and picking y while x is connected turns
    // the button back to connecting.
    EXPECT_EQ(s.disconnectMode, c.disconnect);
    EXPECT_EQ(s.buttonKey, c.key);
  }
}

class MyServerConnectTest : public ControllerTest {
 protected:
  // Fixed interface and gateway lists and an empty list of external address services keep the
  // machine's own network out of the result. options_ has to be filled before model() runs, since
  // the controller receives it there.
  MyServerConnectTest() {
    options_.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    options_.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
    options_.network.externalIp.services = {};
    options_.network.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  }
  // Users go before what they use: the view is bound to the model, the model was given the routes,
  // and the routes were given the controller.
  ~MyServerConnectTest() override {
    harness_.reset();
    model_.reset();
    routes_.reset();
    vless_.reset();
  }

  SettingsServices& settings() { return container().settings(); }
  // Foreign servers, and two own ones (x a home route candidate, y an exit).
  void seed() {
    storeServers({vless("f1", "de.example.net"), vless("x", "home.example.net").copyWith(std::nullopt, "Home PC"),
                  wireGuard("y", "cottage.example.net").copyWith(std::nullopt, "Cottage")});
    // The list is loaded before the ids are set, because an own id counts only when a listed
    // server has it.
    wait(settings().servers().build());
    wait(settings().myServerIds().set(StringList{"x", "y"}));
  }
  // Built on the first call, so a test can seed storage and choose a route before the model
  // exists. Later calls return the same object, and a new view is drawn from the state it already
  // has.
  MyServerConnectModel& model() {
    if (!model_) {
      vless_ =
          std::make_unique<SelfServerController>(container().core().vpnPlatformChannel(), *prefs_, secure_, options_);
      routes_ = std::make_unique<OwnServerRoutes>(container().vpn(), controller(), *vless_, secure_);
      model_ = std::make_unique<MyServerConnectModel>(container().vpn(), controller(), *routes_);
    }
    return *model_;
  }
  // Frees the previous view, so a reference from an earlier call must not be used after the next
  // one. The control gets the view's width less 32 for its margins: 687 in a view of 719.
  ViewHarness& show(int width) {
    harness_.reset();
    harness_ = std::make_unique<ViewHarness>(QSize(width, 260));
    harness_->setViewModel("vm", &model());
    const QByteArray qml =
        "import QtQuick\nimport QtQuick.Controls.Material\nimport Quillon.Ui\nimport Quillon.MyServer\n"
        // The accent the application's root gives every page.
        "Item {\n  Material.accent: Theme.primary\n"
        "  MyServerConnectControl { objectName: \"control\"; viewModel: vm\n"
        "    x: 16; y: 16; width: parent.width - 32 }\n}";
    EXPECT_TRUE(harness_->loadQml(qml)) << harness_->errors().join('\n').toStdString();
    harness_->settle();
    return *harness_;
  }
  QString buttonText() { return harness_->findObject("myServerConnectButtonText")->property("text").toString(); }
  QStringList messages(QSignalSpy& spy) {
    QStringList keys;
    for (const QList<QVariant>& m : spy) keys << m.at(1).toString();
    return keys;
  }
  void ownTunnel() { wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot("slot-a")); }

  OwnServerOptions options_;
  std::unique_ptr<SelfServerController> vless_;
  std::unique_ptr<OwnServerRoutes> routes_;
  std::unique_ptr<MyServerConnectModel> model_;
  std::unique_ptr<ViewHarness> harness_;
};

TEST_F(MyServerConnectTest, StatesAsShownInBothLayouts) {
  seed();
  choose(std::string("__auto_foreign__"));
  for (const int width : {719, 1100}) {
    ViewHarness& h = show(width);
    EXPECT_TRUE(h.find("control")->isVisible());
    EXPECT_EQ(buttonText(), "Connect");
    EXPECT_EQ(h.find("myServerTargetLabel")->property("name").toString(), "");
    h.savePng(kArea, QString("connect-without-own-server-%1").arg(width));
  }
  // A narrow page puts the picker above the button.
  {
    // Here the two items stack and share one width; in the wide layout below they stand on one
    // line and the button is 220 wide.
    ViewHarness& h = show(520);
    EXPECT_GT(h.find("myServerConnectButton")->y(), h.find("myServerTargetPicker")->y());
    EXPECT_EQ(h.find("myServerConnectButton")->width(), h.find("myServerTargetPicker")->width());
    h.savePng(kArea, "connect-narrow-520");
  }
  ViewHarness& wide = show(719);
  EXPECT_EQ(wide.find("myServerConnectButton")->y(), wide.find("myServerTargetPicker")->y());
  EXPECT_EQ(wide.find("myServerConnectButton")->width(), 220);

  // Picking an own server changes just the pending target: nothing is started and the saved choice
  // stays until the button is pressed. Picking to go without one is applied at once, as
  // WithoutMyServerStopsOnlyThisAccountsTunnel shows.
  model().selectTarget("x");
  wide.settle();
  EXPECT_EQ(buttonText(), "Connect to this server");
  EXPECT_EQ(wide.find("myServerTargetLabel")->property("address").toString(), "home.example.net:443");
  EXPECT_TRUE(host_.callsOf("startVpn").empty());
  EXPECT_EQ(settings().defaultServerId().value(), "__auto_foreign__");
  wide.savePng(kArea, "connect-own-server-719");
  // The picker's list: "Without my server", then each own server's name
  // over its address.
  wide.click(wide.find("myServerTargetPicker"));
  ASSERT_TRUE(
      wide.waitFor([&] { return wide.find("myServerTarget_y") && wide.find("myServerTarget_y")->isVisible(); }));
  wide.settle();
  wide.savePng(kArea, "connect-picker-open-719");
  wide.click(wide.find("myServerTarget_y"));
  ASSERT_TRUE(wide.waitFor([&] { return model().target() == "y"; }));
  // Back to x, so that the pick agrees with the home route set next. A pending y would keep the
  // button on connecting even with the tunnel up.
  model().selectTarget("x");

  (void)SelfServerRepository(*prefs_, secure_).setHomeRouteServerId(std::string("x"));
  // The repository wrote x straight to storage, so the setting is rebuilt to take up the new
  // route.
  settings().homeRouteServerId().rebuild();
  hostReports("connected", VpnState::connected);
  wide.settle();
  EXPECT_EQ(buttonText(), "Disconnect");
  wide.savePng(kArea, "connect-disconnect-719");
  ViewHarness& wider = show(1100);
  wider.savePng(kArea, "connect-disconnect-1100");
}

TEST_F(MyServerConnectTest, NoOwnServerNoControl) {
  storeServers({vless("f1", "de.example.net")});
  wait(settings().servers().build());
  ViewHarness& h = show(719);
  EXPECT_FALSE(model().shown());
  EXPECT_FALSE(h.find("control")->isVisible());
}

TEST_F(MyServerConnectTest, PickingAnOwnServerThenPressingConnectsThroughIt) {
  seed();
  choose(std::string("f1"));
  model().selectTarget("x");
  EXPECT_TRUE(tunnelCalls().empty());
  wait(model().connectSaved(model().target().toStdString()));
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"prepare", "startVpn"}));
  // Not an exit: it carries the home network, the foreign choice stays.
  EXPECT_EQ(settings().homeRouteServerId().value(), "x");
  EXPECT_EQ(settings().defaultServerId().value(), "f1");
}

// Disconnecting keeps the home route, unlike going without an own server, which clears it. A saved
// choice that is itself the own server moves away, here from y to __auto_foreign__.
TEST_F(MyServerConnectTest, DisconnectLeavesTheHomeRouteAndMovesAnOwnChoice) {
  seed();
  struct Case {
    const char* what;
    Id choice;
    Id homeRoute;
    Id choiceAfter;
  };
  const Case cases[] = {
      {"home route x, automatic choice", "__auto_foreign__", "x", "__auto_foreign__"},
      {"own exit y chosen", "y", std::nullopt, "__auto_foreign__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(c.choice);
    (void)SelfServerRepository(*prefs_, secure_).setHomeRouteServerId(c.homeRoute);
    settings().homeRouteServerId().rebuild();
    hostReports("connected", VpnState::connected);
    ASSERT_TRUE(model().disconnectMode());
    host_.clearCalls();
    wait(model().disconnectOwnServer(model().target().toStdString()));
    // One stopVpn and no start after it: the tunnel is not brought up again over a foreign server.
    EXPECT_EQ(tunnelCalls(), std::vector<QString>{"stopVpn"});
    EXPECT_EQ(settings().defaultServerId().value(), c.choiceAfter);
    EXPECT_EQ(settings().homeRouteServerId().value(), c.homeRoute);
  }
}

// Both rows clear the home route and move the choice from x to __auto_foreign__. The owner slot
// decides just whether the host is told to stop.
TEST_F(MyServerConnectTest, WithoutMyServerStopsOnlyThisAccountsTunnel) {
  seed();
  struct Case {
    const char* what;
    std::string owner;
    std::vector<QString> calls;
  };
  const Case cases[] = {
      {"this account's tunnel stops", "slot-a", {"stopVpn"}},
      {"another account's tunnel is left running", "slot-b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(std::string("x"));
    (void)SelfServerRepository(*prefs_, secure_).setHomeRouteServerId(std::string("x"));
    settings().homeRouteServerId().rebuild();
    wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot(c.owner));
    hostReports("connected", VpnState::connected);
    host_.clearCalls();
    QSignalSpy spy(model().screen(), &ScreenChannel::messageRequested);

    ViewHarness& h = show(719);
    // This account's stop is held, so the control shows the wait.
    const bool stops = !c.calls.empty();
    // Without the hold the host could answer before the ring is looked at. The slot-b row makes no
    // call, so there is nothing to hold.
    if (stops) host_.hold("stopVpn");
    model().selectTarget("__auto_foreign__");
    // Picker and button are held while it is applied.
    EXPECT_TRUE(model().busy());
    EXPECT_FALSE(h.find("myServerTargetPicker")->isEnabled());
    EXPECT_FALSE(h.find("myServerConnectButton")->isEnabled());
    if (stops) {
      // release() needs a call that is waiting, so the test goes on once stopVpn has reached the
      // host.
      ASSERT_TRUE(spinUntil([&] { return host_.waiting("stopVpn") == 1; }));
      h.settle();
      EXPECT_TRUE(h.find("myServerConnectRing")->isVisible());
      h.savePng(kArea, "connect-busy-719");
      // The hold is lifted first so that later stops are answered normally; the call already
      // waiting still needs its own release.
      host_.unhold("stopVpn");
      EXPECT_TRUE(host_.release("stopVpn", HostOutcome::ok()));
    }
    ASSERT_TRUE(spinUntil([&] { return !model().busy(); }));
    EXPECT_EQ(tunnelCalls(), c.calls);
    EXPECT_EQ(settings().defaultServerId().value(), "__auto_foreign__");
    // The route has to go as well as the choice: with x left here the control would show x as its
    // target again.
    EXPECT_EQ(settings().homeRouteServerId().value(), std::nullopt);
    EXPECT_TRUE(messages(spy).isEmpty());
    EXPECT_EQ(model().target(), "__auto_foreign__");
  }
}

TEST_F(MyServerConnectTest, FailuresBecomeMessages) {
  seed();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool ownServer;  // through x, else without an own server
    QString key;
    bool disconnects;
  };
  auto otherAccount = [this] {
    wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot("slot-b"));
    hostReports("connected", VpnState::connected);
  };
  auto hostRefuses = [this] {
    hostReports("", VpnState::disconnected);
    // This answer stays set for the rows that follow.
    host_.answer("startVpn", HostOutcome::error("engine_failed"));
  };
  auto onlyOwnServers = [this] {
    hostReports("", VpnState::disconnected);
    // Removes f1 for good, so a row that needs a foreign server cannot come after this one.
    wait(settings().servers().remove("f1"));
  };
  const Case cases[] = {
      {"another account, without my server", otherAccount, false, "homeVpnBusyOtherAccount", false},
      {"another account, through x", otherAccount, true, "homeVpnBusyOtherAccount", false},
      {"the host refuses, through x", hostRefuses, true, "myServerConnectFailed", false},
      {"the host refuses, without my server", hostRefuses, false, "serversConnectFailed", true},
      {"no foreign server left", onlyOwnServers, false, "homeVpnNoServersInScope", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    host_.clearCalls();
    QSignalSpy spy(model().screen(), &ScreenChannel::messageRequested);
    if (c.ownServer) {
      wait(model().connectSaved("x"));
    } else {
      wait(model().connectWithoutOwnServer());
    }
    EXPECT_EQ(messages(spy), QStringList{c.key});
    const std::vector<QString> calls = tunnelCalls();
    // Going without an own server takes the tunnel down even if no other one starts: one stopVpn
    // after a refused start and one with no foreign server left. A failed connect through x sends
    // none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stopVpn"), c.disconnects ? 1 : 0);
  }
}

TEST_F(MyServerConnectTest, EveryRouteChangeIsAManualPickForTheController) {
  seed();
  // With f1 alone the rotation below would have no other foreign server to move to.
  wait(settings().servers().add(vless("f2", "nl.example.net")));
  struct Case {
    const char* what;
    // A function and not a task, because a QCoro task starts running as soon as it is created and
    // would act before the rotation.
    std::function<QCoro::Task<void>()> op;
  };
  const Case cases[] = {
      {"without my server", [this] { return model().chooseWithoutOwnServer(); }},
      {"through an own server", [this] { return model().connectSaved("x"); }},
      {"disconnecting the chosen own server", [this] { return model().disconnectOwnServer("y"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A rotation leaves servers to avoid until the user picks one.
    choose(std::string("__auto__"));
    wait(controller().connect());
    ASSERT_TRUE(wait(controller().rotateToNextForeignServer()));
    // Without this, the last check could pass on a list that was empty all along.
    ASSERT_FALSE(controller().upkeep().rotationAvoid().empty());
    choose(std::string("y"));
    hostReports("connected", VpnState::connected);

    wait(c.op());
    EXPECT_TRUE(controller().upkeep().rotationAvoid().empty());
  }
}

}  // namespace
}  // namespace ql::test
