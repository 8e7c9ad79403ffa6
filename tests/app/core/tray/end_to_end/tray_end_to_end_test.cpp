// A tray "toggle" from the real host object reaches the application's tray
// bridge and VPN controller, whose start goes back through the host's
// "quilvpn/vpn" handler, its helper client and the helper program to the
// stand-in sing-box; the bridge's pushes reach the host's tray state. And
// the desktop screenshot of the same display.
#include "app/core/accounts/account_slots.h"
#include "app/core/capture/desktop_screen_shooter.h"
#include "app/core/host/host_calls.h"
#include "app/core/host/messenger_host.h"
#include "app/core/network/billing_transport_state.h"
#include "app/core/session/app_session.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/tray/tray_bridge.h"
#include "host/bridge/tray_calls.h"
#include "host/bridge/vpn_method_handler.h"
#include "tests/fakes/account_service/account_service_stand_in.h"
#include "tests/fakes/fake_engine/fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/fake_helper.h"
#include "tests/host/host_stack.h"
#include "tests/host/host_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/run_program.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace ql::test {
// Two tests run against a live X display, and both first assert through this function, defined
// beside the program's main, that the display came up. The first builds its objects in layers: a
// host stack, a call table attached to the stack's application side, a session that points to
// both, then a tray bridge over the session. Control enters through the host's menu call, and the
// result is read back from the recorded VPN states, the slot settings and files in the stack's
// data folder. Teardown runs from the outer layers inwards. The second test grabs the screen while
// a coloured widget is on it.
bool trayTestDisplayReady();
}

namespace ql {
namespace {

using host::test::pumpUntil;
using host::test::readFile;

template <typename Awaitable>
auto wait(Awaitable&& a) {
  return ql::test::waitFor(std::forward<Awaitable>(a));
}

TEST(TrayEndToEnd, ATrayToggleConnectsThroughTheBridgeTheControllerAndTheHelper) {
  ASSERT_TRUE(test::trayTestDisplayReady()) << "Xvfb did not start";
  // Qt chooses its platform plugin when the application object is made, so this confirms that the
  // value main put in QT_QPA_PLATFORM took effect.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  host::test::PrivateHome home;
  ::setenv("HOME", home.tmp.file("home").c_str(), 1);
  // Built after HOME points into the private folder, so whatever reads HOME from here on gets the
  // test's own folder.
  test::HostStack stack(home);
  ASSERT_TRUE(stack.start());
  const std::string& data = stack.data;
  auto& launcher = stack.launcher;
  auto& bridge = stack.bridge;
  auto& appSide = stack.appSide;
  auto calls = std::make_unique<HostCalls>();
  calls->attach(appSide.get());

  // The application: its settings in this test's folder, one fixed server.
  fake::AccountServiceStandIn service(1);
  PrefsStore prefs(QString::fromStdString(home.tmp.file("prefs.json")));
  MemorySecureStore secure;
  AppSessionOptions options;
  // The options take plain pointers to objects declared above, which must outlive the session. If
  // an ASSERT returns early, locals are destroyed in reverse order, so the tray and the session
  // still go first.
  options.container.prefs = &prefs;
  options.container.secure = &secure;
  options.container.host = appSide.get();
  options.container.statusEvents = appSide.get();
  options.container.hostCallTable = calls.get();
  options.container.billing.primaryBase = service.baseUrl(0);
  options.container.billing.fallbackBase = service.baseUrl(0);
  options.container.billing.testCaCertificates = {service.caCertificate()};
  options.container.billingState = std::make_shared<BillingTransportState>(options.container.billing.primaryBase);
  options.container.files.supportDir = QString::fromStdString(home.tmp.file("support"));
  auto session = std::make_unique<AppSession>(options);
  const Server exit = Server::vless({.id = "exit", .name = "Exit", .address = "127.0.0.1", .port = 443, .uuid = "u"});
  wait(session->settings().serverRepository().load());
  wait(session->settings().serverRepository().save({exit}));
  wait(session->settings().routingSettings().setRuRouteTarget("__direct__"));
  // Names the one server saved above, so the toggle has a server to start without a further
  // choice.
  wait(session->settings().defaultServerId().set("exit"));
  const std::string active = AccountSlots(session->settings().settingsStore()).getOrCreateClientId();

  std::vector<VpnState> states;
  Subscription watch = session->vpn().vpnStatus().subscribe([&](const auto&, const AsyncValue<VpnState>& now) {
    // Updates that carry no value are dropped, so states holds only real VPN states, in the order
    // they arrived.
    if (now.value) states.push_back(*now.value);
  });
  ASSERT_TRUE(pumpUntil([&] { return !states.empty(); }));
  auto tray = std::make_unique<TrayBridge>(*session);

  // The bridge's first pushes reached the host's tray: the application's
  // slot and its texts.
  ASSERT_TRUE(pumpUntil([&] { return bridge->ui().slotsFromApp; }));
  EXPECT_EQ(bridge->ui().trayTexts.size(), 19u);

  // The tray's VPN item for the account, as the host's menu sends it.
  host::TraySlot slot;
  slot.clientId = active;
  ASSERT_TRUE(host::TrayMenuCall(*bridge, 1001, &slot, false));
  ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == VpnState::connected; }))
      << readFile(data + "/helper.log");
  // The connecting state can come and go between two polls, so it is looked up in the recorded
  // history instead of being waited for.
  EXPECT_NE(std::find(states.begin(), states.end(), VpnState::connecting), states.end());
  EXPECT_EQ(AccountSlots(session->settings().settingsStore()).getVpnOwnerSlot(), active);
  EXPECT_NE(readFile(data + "/singbox-config.json").find("127.0.0.1"), std::string::npos);

  // The same item again stops it.
  ASSERT_TRUE(host::TrayMenuCall(*bridge, 1001, &slot, false));
  // The list only grows and was not empty above, so back() needs no check here.
  ASSERT_TRUE(pumpUntil([&] { return states.back() == VpnState::disconnected; })) << readFile(data + "/helper.log");
  EXPECT_EQ(AccountSlots(session->settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
  EXPECT_TRUE(launcher->launches.empty());

  // The order matters: the subscription writes into states, the tray refers to the session, and
  // the session points to the preferences and the call table. The preferences are flushed once the
  // session is gone, so its last writes are included, and the host stack stops last.
  watch.reset();
  tray.reset();
  session.reset();
  wait(prefs.flush());
  calls.reset();
  EXPECT_EQ(stack.stop(), 0);
}

TEST(TrayEndToEnd, TheDesktopScreenshotIsTheWholeDisplay) {
  ASSERT_TRUE(test::trayTestDisplayReady()) << "Xvfb did not start";
  QWidget marker;
  marker.setStyleSheet(QStringLiteral("background: #ff00ff"));
  marker.setGeometry(100, 100, 200, 150);
  marker.show();
  // isVisible() tells that the widget was shown, not that its pixels reached the screen. The pump
  // below has a condition that is never true, so it handles events for its full 300 ms before the
  // grab.
  ASSERT_TRUE(pumpUntil([&] { return marker.isVisible(); }));
  (void)host::test::pumpUntil([] { return false; }, std::chrono::milliseconds(300));

  const QImage shot = DesktopScreenShooter::grabDesktop();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
  // The widget covers x 100 to 299 and y 100 to 249, so (200, 175) is its middle, well away from
  // its edges.
  const QColor inside = shot.pixelColor(200, 175);
  // The colour is 255, 0, 255; the wide limits allow for small shifts in the grabbed picture.
  EXPECT_GT(inside.red(), 200);
  EXPECT_LT(inside.green(), 60);
  EXPECT_GT(inside.blue(), 200);
}

}  // namespace
}  // namespace ql
