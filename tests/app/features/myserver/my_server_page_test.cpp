/*
 * Tests the own servers page, from its small parsing and lookup helpers up to the rendered view.
 * The fixture scripts the host's answers to key generation, start, stop and status calls, while
 * the controllers, the routes and the page model run on top of it. A test changes state through a
 * model, a controller or a click, lets the event loop run, and compares texts, stored settings and
 * QR codes read back from pictures. The first call of model() creates the servers, and the status
 * answers read them, so a status must not be asked for before that.
 */
#include "app/core/myserver/self_server_repository.h"
#include "app/core/own_servers/own_server_routes.h"
#include "app/core/own_servers/own_servers.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/features/myserver/my_server_page_model.h"
#include "app/features/myserver/my_server_page_parts.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/support/loop_turns.h"
#include "tests/support/ui/view_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {
namespace {

const char kArea[] = "myserver";

// The query goes in before #Home and has to bring its own leading &. Two links with one uuid but
// different queries therefore share user, host and port, which the test for duplicates relies on.
std::string homeLink(const std::string& uuid, const std::string& query = "") {
  return "vless://" + uuid + "@home.example.net:443?security=reality&pbk=PBK&type=tcp" + query + "#Home";
}

TEST(MyServerPageParts, StatusLinesFollowTheRunState) {
  struct Case {
    SelfServerRunState run;
    const char* key;
    const char* role;
  };
  const Case cases[] = {
      {SelfServerRunState::stopped, "myServerStateStopped", "muted"},
      {SelfServerRunState::starting, "myServerStateStarting", "tertiary"},
      {SelfServerRunState::running, "myServerStateRunning", "primary"},
      // No word of its own: stopping looks like starting.
      {SelfServerRunState::stopping, "myServerStateStarting", "tertiary"},
      {SelfServerRunState::failed, "myServerStateFailed", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runLook(c.run).key, c.key);
    EXPECT_EQ(runLook(c.run).role, c.role);
  }
  EXPECT_EQ(selfServerErrorKey(std::nullopt), "");
  EXPECT_EQ(selfServerErrorKey(SelfServerError::noHelper), "myServerErrNoHelper");
  EXPECT_EQ(selfServerErrorKey(SelfServerError::portBusy), "myServerErrPortBusy");
  EXPECT_EQ(selfServerErrorKey(SelfServerError::startFailed), "myServerErrStartFailed");
  EXPECT_EQ(selfServerErrorKey(SelfServerError::keygenFailed), "myServerErrKeygen");
  EXPECT_EQ(selfServerErrorKey(SelfServerError::natConflict), "myServerErrNatConflict");
}

// Blanks around the digits are dropped, blanks between them are not. Signs, exponents and digits
// of other scripts are refused, and so is 99999999999999999999, which does not fit in 64 bits.
// Zero passes here; limits are applied by callers such as submitPort, which refuses it.
TEST(MyServerPageParts, NumberFieldsTakeOnlyDigits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"1420", 1420},         {" 8443 ", 8443},        {"0", 0},
      {"", std::nullopt},     {"  ", std::nullopt},    {"-1", std::nullopt},
      {"+443", std::nullopt}, {"14 20", std::nullopt}, {"1e3", std::nullopt},
      {"abc", std::nullopt},  {"١٢٣", std::nullopt},   {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fieldNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(MyServerPageParts, ThePasteDialogIsPrefilledOnlyWithALinkOrClientFile) {
  struct Case {
    const char* clipboard;
    const char* field;
  };
  const Case cases[] = {
      {"buy milk and bread", ""},
      {"", ""},
      {"https://example.net/vless://", ""},
      {"  vless://u@home.example.net:443#Home \n", "vless://u@home.example.net:443#Home"},
      {"[Interface]\nPrivateKey = k\n", "[Interface]\nPrivateKey = k"},
      {"# from home\n[Interface]\nAddress = 10.66.0.2/32", "# from home\n[Interface]\nAddress = 10.66.0.2/32"},
  };
  for (const Case& c : cases) EXPECT_EQ(pastePrefill(QString::fromUtf8(c.clipboard)), c.field) << c.clipboard;
}

// Own servers are left out by id and not by protocol: f2 stays although it is a WireGuard server
// like y. The two fixed rows come first and the list order follows, which puts f1 at index 2.
TEST(MyServerPageParts, TheExitPickerNeverOffersAnOwnServer) {
  const std::vector<Server> servers{vless("f1", "de.example.net"), vless("x", "home.example.net"),
                                    wireGuard("f2", "nl.example.net"), wireGuard("y", "cottage.example.net")};
  std::vector<std::string> values;
  for (const ExitRow& row : exitRows(servers, {"x", "y"})) values.push_back(row.value);
  EXPECT_EQ(values, (std::vector<std::string>{"__direct__", "__auto_foreign__", "f1", "f2"}));
  EXPECT_EQ(exitRows(servers, {"x", "y"})[2].address, "de.example.net:443");
  // The selection: the choice, the automatic one without a choice, none for
  // an own server.
  EXPECT_EQ(exitSelection(std::string("f2"), {"x"}), "f2");
  EXPECT_EQ(exitSelection(std::nullopt, {"x"}), "__auto_foreign__");
  EXPECT_EQ(exitSelection(std::string("x"), {"x"}), std::nullopt);
}

class MyServerPageTest : public ControllerTest {
 protected:
  MyServerPageTest() {
    options_.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    options_.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
    options_.network.externalIp.services = {};
    options_.network.interfaces = std::make_shared<FixedNetworkInterfaceList>(
        std::vector<NetworkInterfaceInfo>{NetworkInterfaceInfo{"eth0", true, false, true, {{"192.168.1.37", 24}}}});
    for (const char* method : {"selfServerGenKeys", "selfServerWgGenKeys"}) {
      host_.handle(method, [this](const QVariantMap&) {
        // One counter serves both methods, so pairs come out as private-1, private-2 and so on.
        // Distinct keys let a test search a client file for the server's private key without
        // meeting the key of another pair.
        ++keyPairs_;
        return HostOutcome::ok(QVariantMap{{"privateKey", QString("private-%1").arg(keyPairs_)},
                                           {"publicKey", QString("public-%1").arg(keyPairs_)}});
      });
    }
    for (const char* method : {"startSelfServer", "stopSelfServer", "startSelfServerWg", "stopSelfServerWg"})
      host_.answer(method, HostOutcome::ok());
    // The helper runs what the controller started (the page asks when it
    // opens).
    auto status = [](const auto& state) {
      // Starting counts as up, so a page opened during a start is not told that the helper has
      // stopped.
      const bool up = state.run == SelfServerRunState::running || state.run == SelfServerRunState::starting;
      return HostOutcome::ok(QString::fromLatin1(up ? "running" : "stopped"));
    };
    // servers_ is read when the call arrives and not when the handler is set; here in the
    // constructor it is still null.
    host_.handle("selfServerStatus",
                 [this, status](const QVariantMap&) { return status(servers_->vless().current()); });
    host_.handle("selfServerWgStatus",
                 [this, status](const QVariantMap&) { return status(servers_->wireGuard().current()); });
  }
  ~MyServerPageTest() override {
    // The view goes first because it is bound to the model. The controllers go last because the
    // routes and the model were given references to them.
    harness_.reset();
    // Writes the controllers started for the page finish before they go.
    spinTurns(20);
    model_.reset();
    routes_.reset();
    servers_.reset();
  }

  SettingsServices& settings() { return container().settings(); }
  MyServerPageModel& model() {
    if (!model_) {
      servers_ = std::make_unique<OwnServers>(container().core().vpnPlatformChannel(), *prefs_, secure_, options_);
      routes_ = std::make_unique<OwnServerRoutes>(container().vpn(), controller(), servers_->vless(), secure_);
      model_ = std::make_unique<MyServerPageModel>(container().vpn(), controller(), *servers_, *routes_);
    }
    return *model_;
  }
  SelfServerController& vlessServer() {
    (void)model();
    // model() has to come first: servers_ is null until it has run.
    return servers_->vless();
  }
  SelfServerWgController& wgServer() {
    (void)model();
    return servers_->wireGuard();
  }
  // Both servers running with keys and an external address.
  void runBoth() {
    // The address the user typed earlier: both servers' files carry it.
    SelfServerRepository repo(*prefs_, secure_);
    (void)repo.setExternalHost(std::string("vpn.example.net"));
    (void)repo.setExternalHostTyped(true);
    wait(vlessServer().build());
    wait(vlessServer().start());
    wait(wgServer().start());
    // A failed ASSERT ends this helper but not the test that called it, so the test would go on
    // with servers that are not running.
    ASSERT_EQ(vlessServer().current().run, SelfServerRunState::running);
    ASSERT_EQ(wgServer().current().run, SelfServerRunState::running);
  }
  // Frees the previous view with its items, so references and item pointers from before the call
  // must not be used after it. The model stays the same one.
  ViewHarness& show(int width, int height = 1400) {
    harness_.reset();
    harness_ = std::make_unique<ViewHarness>(QSize(width, height));
    harness_->setViewModel("vm", &model());
    const QByteArray qml =
        "import QtQuick\nimport QtQuick.Controls.Material\nimport Quillon.Ui\nimport Quillon.MyServer\n"
        "Item {\n  Material.accent: Theme.primary\n"
        "  MyServerPage { objectName: \"myServerPage\"; viewModel: vm; anchors.fill: parent }\n}";
    EXPECT_TRUE(harness_->loadQml(qml)) << harness_->errors().join('\n').toStdString();
    harness_->settle();
    return *harness_;
  }
  // Searches the visual children depth first, a child's own name before its subtree, and the first
  // match wins. The search starts below a given part because names such as tileHeader and
  // powerButton occur in several parts of the page.
  static QQuickItem* below(QQuickItem* item, const QString& name) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = below(child, name)) return found;
    }
    return nullptr;
  }
  // The item named `name` inside the item named `part`.
  QQuickItem* inside(const char* part, const char* name) {
    QQuickItem* owner = harness_->find(part);
    QQuickItem* item = owner ? below(owner, name) : nullptr;
    EXPECT_TRUE(item) << part << "/" << name;
    return item;
  }
  // Scrolls the page so that the named item is in view.
  QQuickItem* reveal(const char* name) {
    QQuickItem* item = harness_->find(name);
    QQuickItem* flick = harness_->find("myServerScroll");
    EXPECT_TRUE(item && flick) << name;
    if (!item || !flick) return item;
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    // Mapped to the scrolled content and not to the view, so the result does not depend on where
    // the page stands now.
    const double top = item->mapToItem(content, QPointF(0, 0)).y();
    // The farthest scroll position, held at zero or above because std::clamp must not get an upper
    // bound below the lower one. Content of 600 in a view of 900 would otherwise give -300.
    const double last = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
    // Leaves 80 above the item where there is room. With last at 1100, an item at 500 scrolls to
    // 420, one at 50 to 0 and one at 1500 to 1100.
    flick->setProperty("contentY", std::clamp(top - 80, 0.0, last));
    harness_->settle();
    return item;
  }
  // A property of a named child of a named part ("" when either is missing).
  QString textOf(const char* part, const char* child, const char* property = "text") {
    // The property is read as text, so a bool comes back as "true" or "false"; the busy test
    // compares the power buttons that way.
    QQuickItem* item = inside(part, child);
    return item ? item->property(property).toString() : QString();
  }
  bool enabled(const char* name) {
    QQuickItem* item = harness_->find(name);
    EXPECT_TRUE(item) << name;
    return item && item->isEnabled();
  }
  QStringList messages(QSignalSpy& spy) {
    QStringList keys;
    for (const QList<QVariant>& m : spy) keys << m.at(1).toString();
    return keys;
  }
  // Polls `check` between turns of the event loop (it may wait itself).
  static bool eventually(const std::function<bool()>& check) {
    // Bounded to 500 turns, so a condition that does not come true ends in a failed check and not
    // in a hang. The check after the loop covers the last turn.
    for (int turn = 0; turn < 500; ++turn) {
      if (check()) return true;
      spinTurns(1);
    }
    return check();
  }
  void waitIdle() {
    ASSERT_TRUE(spinUntil([&] { return !vlessServer().current().busy && !wgServer().current().busy; }));
  }

  OwnServerOptions options_;
  int keyPairs_ = 0;
  std::unique_ptr<OwnServers> servers_;
  std::unique_ptr<OwnServerRoutes> routes_;
  std::unique_ptr<MyServerPageModel> model_;
  std::unique_ptr<ViewHarness> harness_;
};

TEST_F(MyServerPageTest, StoppedThenStartedShowsTheLinkAndItsQr) {
  wait(vlessServer().build());
  // A link needs an address as well as keys. The address is set here, but the server has not been
  // started yet, so there is no link and the copy button is still off in the first round of
  // pictures.
  vlessServer().setManualHost("vpn.example.net");
  wait(settings().servers().build());
  model().setVlessOpen(true);
  model().setWgOpen(true);
  for (const int width : {719, 1100}) {
    ViewHarness& h = show(width);
    EXPECT_EQ(textOf("vlessPower", "powerStatus"), "Server is off");
    EXPECT_FALSE(enabled("vlessCopyLink"));
    EXPECT_FALSE(h.find("vlessDetails")->isVisible());
    reveal("vlessPower");
    h.savePng(kArea, QString("page-stopped-%1").arg(width));
  }

  MyServerVlessModel& vlessModel = *model().vless();
  vlessModel.togglePower();
  // togglePower returns before the start is done, and running() alone is not enough, since the
  // controller may still be busy.
  ASSERT_TRUE(spinUntil([&] { return vlessModel.running() && !vlessModel.busy(); }));
  ASSERT_TRUE(vlessModel.hasLink());
  EXPECT_EQ(vlessModel.link().toStdString(), *vlessServer().currentLink());
  for (const int width : {719, 1100}) {
    ViewHarness& h = show(width);
    EXPECT_EQ(textOf("vlessPower", "powerStatus"), "Server is running");
    EXPECT_TRUE(enabled("vlessCopyLink"));
    EXPECT_TRUE(h.find("vlessDetails")->isVisible());
    reveal("vlessPower");
    h.savePng(kArea, QString("page-running-%1").arg(width));
  }

  // The details never carry the private key.
  for (const QVariant& row : vlessModel.details())
    EXPECT_NE(row.toMap().value("value").toString().toStdString(), vlessServer().current().params.privateKey);

  ViewHarness& h = show(719, 900);
  h.click(reveal("vlessShowQr"));
  QObject* dialog = h.findObject("qrDialog");
  ASSERT_TRUE(dialog && h.waitFor([&] { return dialog->property("opened").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), "My server");
  h.settle(500);
  // The code is read back from the saved picture, so this checks what a phone would scan and not
  // just what the model handed over.
  EXPECT_EQ(scanQrPng(h.savePng(kArea, "vless-qr-719")), vlessModel.link());
}

TEST_F(MyServerPageTest, AFailedStartShowsItsError) {
  host_.answer("startSelfServer", HostOutcome::error("port_busy"));
  model().setVlessOpen(true);
  ViewHarness& h = show(719, 900);
  // The page is already open when the start fails, so the error has to reach a live view and not
  // just a fresh one.
  wait(vlessServer().start());
  ASSERT_EQ(vlessServer().current().run, SelfServerRunState::failed);
  h.settle();
  EXPECT_EQ(textOf("vlessPower", "powerStatus"), "Could not start");
  EXPECT_EQ(textOf("vlessPower", "powerError"),
            "The port is taken by another program. Pick a different one — 8443, for example.");
  EXPECT_EQ(textOf("vlessPower", "powerButton"), "Start server");
  reveal("vlessPower");
  h.savePng(kArea, "page-failed-719");
}

TEST_F(MyServerPageTest, BusyDisablesExactlyTheListedControls) {
  wait(vlessServer().build());
  vlessServer().setManualHost("vpn.example.net");
  // A link first, then a start that waits on the helper.
  wait(vlessServer().start());
  // The stop keeps the link that the start made. Without a link the copy button would be off
  // anyway, and its row could not show that being busy leaves it enabled.
  wait(vlessServer().stop());
  model().setVlessOpen(true);
  model().setWgOpen(true);
  ViewHarness& h = show(719);
  h.click(inside("vlessDetails", "tileHeader"));
  // With both answers held, the controllers stay busy for as long as the checks and pictures need.
  host_.hold("startSelfServer");
  host_.hold("startSelfServerWg");
  model().vless()->togglePower();
  model().wireGuard()->togglePower();
  ASSERT_TRUE(spinUntil([&] { return model().vless()->busy() && model().wireGuard()->busy(); }));
  h.settle();
  // Still busy after the key pair the first start made.
  ASSERT_TRUE(model().wireGuard()->busy());
  struct Case {
    const char* name;
    bool enabledWhileBusy;
  };
  const Case cases[] = {
      {"vlessRecheck", false}, {"vlessPort", false},   {"vlessAutostart", false}, {"vlessAllowLan", false},
      {"vlessRegen", false},   {"vlessSetHost", true}, {"vlessCopyLink", true},   {"vlessShowQr", true},
      {"vlessConnect", true},  {"wgAddDevice", false}, {"wgPort", false},         {"wgMtu", false},
      {"wgAutostart", false},  {"wgAllowLan", false},  {"wgRegen", false},
  };
  for (const Case& c : cases) EXPECT_EQ(enabled(c.name), c.enabledWhileBusy) << c.name;
  for (const char* power : {"vlessPower", "wgPower"})
    EXPECT_EQ(textOf(power, "powerButton", "enabled"), "false") << power;
  // The copy buttons of the details stay enabled too.
  EXPECT_TRUE(enabled("vlessCopy_myServerFieldUuid"));
  h.savePng(kArea, "page-busy-719");
  reveal("wgPower");
  h.savePng(kArea, "page-busy-wg-719");
  show(1100);
  reveal("vlessPower");
  harness_->savePng(kArea, "page-busy-1100");
  // The held starts are answered and finished here, so no start is left waiting when the fixture
  // takes the controllers down.
  host_.release("startSelfServer", HostOutcome::ok());
  host_.release("startSelfServerWg", HostOutcome::ok());
  waitIdle();
}

TEST_F(MyServerPageTest, PortAndMtuFieldsStoreOnlyValuesInRange) {
  wait(vlessServer().build());
  wait(wgServer().build());
  MyServerVlessModel& v = *model().vless();
  MyServerWgModel& w = *model().wireGuard();
  struct Case {
    const char* text;
    bool taken;
  };
  // 0 and 65536 lie just outside the range and 65535 is its top. The refused texts come first, so
  // they have to leave the starting port in place.
  const Case ports[] = {{"0", false}, {"65536", false}, {"port", false}, {"", false}, {"8443", true}, {"65535", true}};
  SelfServerRepository repo(*prefs_, secure_);
  for (const Case& c : ports) {
    const std::int64_t before = vlessServer().current().params.port;
    // The return value tells at once whether the text was taken; the write to storage may follow
    // later, which is why the check below polls.
    EXPECT_EQ(v.submitPort(c.text), c.taken) << c.text;
    const std::int64_t expected = c.taken ? fieldNumber(c.text).value() : before;
    // Shown and stored.
    EXPECT_TRUE(eventually([&] { return v.port() == expected && wait(repo.load()).port == expected; })) << c.text;
  }
  const Case mtus[] = {{"1279", false}, {"1280", true}, {"1500", true}, {"1501", false}, {"13 80", false}};
  for (const Case& c : mtus) {
    // Read anew in each round, since a refused text has to keep the last accepted value: 1501 and
    // "13 80" both leave 1500.
    const std::int64_t before = wgServer().current().params.mtu;
    EXPECT_EQ(w.submitMtu(c.text), c.taken) << c.text;
    const std::int64_t expected = c.taken ? fieldNumber(c.text).value() : before;
    EXPECT_TRUE(eventually([&] { return w.mtu() == expected && wait(repo.loadWg()).mtu == expected; })) << c.text;
  }
}

TEST_F(MyServerPageTest, ADeviceAddedWithoutANameIsNamedByItsAddressAndShowsItsQr) {
  runBoth();
  MyServerWgModel& w = *model().wireGuard();
  const auto added = wait(w.add("  "));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->first, "10.66.0.2");
  ASSERT_EQ(w.devices().size(), 1);
  EXPECT_EQ(w.devices()[0].toMap().value("name").toString(), "10.66.0.2");
  EXPECT_EQ(w.devices()[0].toMap().value("conf").toString().toStdString(), added->second);
  // The client file never carries the server's own private key.
  EXPECT_EQ(added->second.find(wgServer().current().params.privateKey), std::string::npos);

  model().setWgOpen(true);
  ViewHarness& h = show(719, 900);
  // Nothing is awaited here, so the dialog may open later; it is looked up again on each poll and
  // not just once.
  w.addDevice(h.find("myServerPage"), "Phone", "Scan it in the WireGuard app or in Quillon Link");
  QObject* dialog = h.findObject("qrDialog");
  ASSERT_TRUE(h.waitFor([&] {
    dialog = h.findObject("qrDialog");
    return dialog && dialog->property("opened").toBool();
  }));
  EXPECT_EQ(dialog->property("title").toString(), "Phone");
  h.settle(500);
  ASSERT_EQ(w.devices().size(), 2);
  QString conf = w.devices()[1].toMap().value("conf").toString();
  // The scanner's output loses the file's last line break.
  if (conf.endsWith('\n')) conf.chop(1);
  EXPECT_EQ(scanQrPng(h.savePng(kArea, "wg-device-qr-719")), conf);
  h.click(h.find("qrDone"));
  h.settle();
  ViewHarness& wide = show(1100);
  reveal("wgDevice_1");
  wide.click(inside("wgDevice_1", "tileHeader"));
  wide.settle();
  reveal("wgDevices");
  wide.savePng(kArea, "wg-devices-1100");
}

TEST_F(MyServerPageTest, WithoutAnAddressDevicesHaveNoClientFileAndNoQr) {
  wait(wgServer().build());
  MyServerWgModel& w = *model().wireGuard();
  const auto added = wait(w.add("Laptop"));
  // An empty result does not mean that the device was refused: it is stored and listed, but there
  // is no server address to write into a client file.
  EXPECT_FALSE(added.has_value());
  ASSERT_EQ(w.devices().size(), 1);
  EXPECT_EQ(w.devices()[0].toMap().value("conf").toString(), "");
}

TEST_F(MyServerPageTest, GroupFlagsAreStoredAndTheWireGuardGroupOpensWhileItRuns) {
  MyServerPageModel& m = model();
  // With nothing stored, the client group starts open and the VLESS group closed.
  EXPECT_TRUE(m.clientOpen());
  EXPECT_FALSE(m.vlessOpen());
  m.setVlessOpen(true);
  m.setClientOpen(false);
  SettingsStore& store = settings().settingsStore();
  EXPECT_TRUE(store.get(settings::kMyServerOpenVless));
  EXPECT_FALSE(store.get(settings::kMyServerOpenClient));
  EXPECT_FALSE(store.get(settings::kMyServerOpenWg));
  wait(wgServer().start());
  // A second model over the same servers acts as the next visit to the page, which has to take its
  // flags from storage.
  MyServerPageModel again(container().vpn(), controller(), *servers_, *routes_);
  EXPECT_TRUE(again.vlessOpen());
  EXPECT_FALSE(again.clientOpen());
  EXPECT_TRUE(again.wgOpen());
  // wgOpen() was true because the server runs, and that must not be written down as if the user
  // had opened the group.
  EXPECT_FALSE(store.get(settings::kMyServerOpenWg));

  ViewHarness& h = show(719, 700);
  EXPECT_FALSE(h.find("myServerClientGroup")->property("expanded").toBool());
  h.savePng(kArea, "groups-mixed-719");
  h.click(inside("myServerClientGroup", "tileHeader"));
  EXPECT_TRUE(store.get(settings::kMyServerOpenClient));
}

TEST_F(MyServerPageTest, OwnServersAreAddedOnceAndPublicSubnetsRefused) {
  wait(settings().servers().build());
  MyServerClientModel& c = *model().client();
  QSignalSpy said(model().screen(), &ScreenChannel::messageRequested);
  wait(c.addLink(homeLink("u-1"), "My server"));
  // Same uuid, host and port, so this is the same server in spite of its extra sni. The user is
  // told again that it was added, while the list below keeps one entry.
  wait(c.addLink(homeLink("u-1", "&sni=www.microsoft.com"), "My server"));
  wait(c.addLink("not a link", "My server"));
  EXPECT_EQ(messages(said), (QStringList{"myServerAdded", "myServerAdded", "myServerBadLink"}));
  ASSERT_EQ(c.servers().size(), 1);
  const QString id = c.servers()[0].toMap().value("id").toString();
  EXPECT_EQ(c.servers()[0].toMap().value("name").toString(), "My server");
  EXPECT_TRUE(c.lanHelpShown());

  said.clear();
  struct Case {
    const char* subnet;
    const char* message;
    const char* stored;
  };
  const Case cases[] = {
      {"192.168.1.0/24", "myServerLanSubnetSaved", "192.168.1.0/24"},
      {"0.0.0.0/1", "myServerLanNotPrivate", "192.168.1.0/24"},
      {"8.8.8.0/24", "myServerLanNotPrivate", "192.168.1.0/24"},
      {"home", "myServerLanNotPrivate", "192.168.1.0/24"},
      {" 10.0.0.0/8 ", "myServerLanSubnetSaved", "10.0.0.0/8"},
      {"", "myServerLanSubnetSaved", ""},
  };
  for (const Case& k : cases) {
    said.clear();
    wait(c.storeLan(id.toStdString(), k.subnet, "192.168.1.10:22"));
    EXPECT_EQ(messages(said), QStringList{k.message}) << k.subnet;
    EXPECT_EQ(c.lanSubnetText(id), k.stored) << k.subnet;
  }
  EXPECT_TRUE(c.lanHelpShown());
}

TEST_F(MyServerPageTest, TheClientCardListsOwnServersAndItsDialogs) {
  storeServers({vless("f1", "de.example.net"), vless("x", "home.example.net").copyWith(std::nullopt, "Home PC"),
                wireGuard("y", "cottage.example.net").copyWith(std::nullopt, "Cottage")});
  wait(settings().servers().build());
  wait(settings().myServerIds().set(StringList{"x", "y"}));
  wait(settings().homeRouteServerId().set(std::optional<std::string>("x")));
  choose("f1");
  MyServerClientModel& c = *model().client();
  QStringList values;
  for (const QVariant& row : c.exitChoices()) values << row.toMap().value("value").toString();
  EXPECT_EQ(values, (QStringList{"__direct__", "__auto_foreign__", "f1"}));
  EXPECT_EQ(c.exitSelected(), "f1");
  EXPECT_EQ(c.exitName(), "f1");
  // Unfolds x, so the pictures show an open entry next to a folded one.
  c.setExpanded("x", true);

  for (const int width : {719, 1100}) {
    ViewHarness& h = show(width);
    EXPECT_TRUE(h.find("clientLanHelp")->isVisible());
    h.savePng(kArea, QString("client-card-%1").arg(width));
  }
  ViewHarness& h = show(719, 900);
  h.click(reveal("clientExitRow"));
  QObject* sheet = h.findObject("clientExitSheet");
  ASSERT_TRUE(h.waitFor([&] { return sheet->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "client-exit-sheet-719");
  // Row 0 is __direct__, as in the list compared above. The setting may change after the click has
  // returned, so it is polled.
  h.click(h.find("exitChoice_0"));
  ASSERT_TRUE(
      spinUntil([&] { return settings().defaultServerId().value() == std::optional<std::string>("__direct__"); }));
  h.settle();

  // The clipboard is shared by the whole process and fills the field as the dialog opens, so it is
  // set before the click.
  QGuiApplication::clipboard()->setText("buy milk");
  h.click(reveal("clientAddLink"));
  QObject* paste = h.findObject("clientPasteDialog");
  ASSERT_TRUE(h.waitFor([&] { return paste->property("opened").toBool(); }));
  EXPECT_EQ(h.findObject("clientPasteField")->property("text").toString(), "");
  h.settle();
  h.savePng(kArea, "client-paste-empty-719");
  QMetaObject::invokeMethod(paste, "close");
  h.settle();
  // The same dialog opens a second time, and its field has to follow the new clipboard text
  // instead of keeping what it held.
  QGuiApplication::clipboard()->setText(QString::fromStdString(homeLink("u-9")));
  h.click(reveal("clientAddLink"));
  ASSERT_TRUE(h.waitFor([&] { return paste->property("opened").toBool(); }));
  EXPECT_EQ(h.findObject("clientPasteField")->property("text").toString().toStdString(), homeLink("u-9"));
  h.settle();
  h.savePng(kArea, "client-paste-link-719");
  h.click(h.find("clientPasteSave"));
  // x and y plus the pasted server, which shares its host with x and is still an entry of its own.
  ASSERT_TRUE(spinUntil([&] { return c.servers().size() == 3; }));

  h.click(reveal("clientLanRow"));
  QObject* lan = h.findObject("clientLanDialog");
  ASSERT_TRUE(h.waitFor([&] { return lan->property("opened").toBool(); }));
  h.settle();
  h.savePng(kArea, "client-lan-dialog-719");
}

}  // namespace
}  // namespace ql::test
