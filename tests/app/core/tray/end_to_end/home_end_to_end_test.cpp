// Connect and Disconnect clicked on the home screen of the running shell (the
// root view over the application's session, on the private X display) go
// through the real host object, the helper program and the stand-in engine,
// and the screen follows the tunnel's state.
#include "app/core/host/host_calls.h"
#include "app/core/network/billing_transport_state.h"
#include "app/core/session/app_session.h"
#include "app/core/session/deep_links.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"
#include "app/screens.h"
#include "app/ui/root/root_view.h"
#include "app/ui/shell/screen_registry.h"
#include "tests/fakes/account_service/account_service_stand_in.h"
#include "tests/host/host_stack.h"
#include "tests/host/host_test_support.h"
#include "tests/support/coro_wait.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ql::test {
// Declared in ql::test, outside the unnamed namespace below, so that the name links to its
// definition.
bool trayTestDisplayReady();
}

namespace ql {
namespace {

using host::test::pumpUntil;

// Searches depth first through the visual children and returns the first match, the root included.
// A null root gives null, so it can be polled before the scene has loaded.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Accepts null, so the result of findItem() can go straight in. A hidden or disabled button does
// not count as ready for a click.
bool shown(QQuickItem* item) { return item != nullptr && item->isVisible() && item->isEnabled(); }

// Clicks the middle of the item, mapped from its own coordinates to those of the view. The item
// must exist and be laid out.
void click(RootView& view, QQuickItem* item) {
  const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(&view, Qt::LeftButton, {}, at);
}

// The result of saving is not checked: the pictures are for people to look at and do not decide
// the test.
void savePng(RootView& view, const QString& name) {
  const QString folder = QStringLiteral(QL_BIN_DIR "/../test-artifacts/home");
  QDir().mkpath(folder);
  view.grabFramebuffer().save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png")));
}

TEST(HomeEndToEnd, ConnectAndDisconnectFromTheHomeScreen) {
  ASSERT_TRUE(test::trayTestDisplayReady()) << "Xvfb did not start";
  // Created before the host stack and the session, so that HOME points into this private folder by
  // the time they start.
  host::test::PrivateHome home;
  ::setenv("HOME", home.tmp.file("home").c_str(), 1);
  test::HostStack stack(home);
  ASSERT_TRUE(stack.start());
  auto calls = std::make_unique<HostCalls>();
  calls->attach(stack.appSide.get());

  // The application: its settings in this test's folder, one fixed server.
  fake::AccountServiceStandIn service(1);
  // The session receives plain pointers to this store and the next one, so both are declared
  // before it and outlive it.
  PrefsStore prefs(QString::fromStdString(home.tmp.file("prefs.json")));
  MemorySecureStore secure;
  AppSessionOptions options;
  options.container.prefs = &prefs;
  options.container.secure = &secure;
  options.container.host = stack.appSide.get();
  options.container.statusEvents = stack.appSide.get();
  options.container.hostCallTable = calls.get();
  options.container.billing.primaryBase = service.baseUrl(0);
  options.container.billing.fallbackBase = service.baseUrl(0);
  options.container.billing.testCaCertificates = {service.caCertificate()};
  options.container.billingState = std::make_shared<BillingTransportState>(options.container.billing.primaryBase);
  options.container.files.supportDir = QString::fromStdString(home.tmp.file("support"));
  // Only the clicks move the tunnel here: no auto-connect or health probe.
  options.homeDuties.enabled = false;
  auto session = std::make_unique<AppSession>(options);
  const Server exit = Server::vless({.id = "exit", .name = "Exit", .address = "127.0.0.1", .port = 443, .uuid = "u"});
  // Each wait blocks until its step is complete, so the settings are in place before the screen is
  // built. The default server must be the id saved here, "exit".
  test::waitFor(session->settings().serverRepository().load());
  test::waitFor(session->settings().serverRepository().save({exit}));
  test::waitFor(session->settings().routingSettings().setRuRouteTarget("__direct__"));
  test::waitFor(session->settings().defaultServerId().set("exit"));
  test::waitFor(session->settings().appSettings().setDataNoticeSeen());
  test::waitFor(session->appLock().load());

  // Keeps the whole history, not just the latest state, so that the brief connecting state can
  // still be checked after it has passed.
  std::vector<VpnState> states;
  // Updates without a value are skipped. The callback writes to a local vector by reference, so
  // the subscription must end before that vector goes.
  Subscription watch = session->vpn().vpnStatus().subscribe([&](const auto&, const AsyncValue<VpnState>& now) {
    if (now.value) states.push_back(*now.value);
  });

  auto links = std::make_unique<DeepLinks>(session->core().hostCalls(), std::nullopt);
  auto view = std::make_unique<RootView>(nullptr, LocaleCode{"en", {}, {}});
  view->resize(1100, 720);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  view->showShell(*session, appScreens(*session), links.get());

  QQuickItem* connect = nullptr;
  // The condition also assigns connect, so when the wait succeeds the pointer is the visible
  // button that was just found.
  ASSERT_TRUE(pumpUntil([&] { return shown(connect = findItem(view->rootObject(), "connectButton")); }));
  ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == VpnState::disconnected; }));
  // The painted icons come a frame after their items.
  (void)pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  savePng(*view, QStringLiteral("e2e-disconnected"));

  click(*view, connect);
  // If the wait runs out, the helper's log is printed with the failure.
  ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == VpnState::connected; })) << stack.helperLog();
  EXPECT_NE(std::find(states.begin(), states.end(), VpnState::connecting), states.end());
  QQuickItem* disconnect = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return shown(disconnect = findItem(view->rootObject(), "disconnectButton")); }));
  savePng(*view, QStringLiteral("e2e-connected"));

  click(*view, disconnect);
  // No check for an empty list is needed here, since the connected state has already been
  // recorded.
  ASSERT_TRUE(pumpUntil([&] { return states.back() == VpnState::disconnected; })) << stack.helperLog();
  // The button is looked up again instead of reusing the old pointer, because the screen may have
  // replaced the item meanwhile.
  ASSERT_TRUE(pumpUntil([&] { return shown(findItem(view->rootObject(), "connectButton")); }));
  savePng(*view, QStringLiteral("e2e-disconnected-again"));
  EXPECT_TRUE(stack.launcher->launches.empty());

  // Taken down from the users to what they use: the view refers to the links and the session, the
  // links to the session's host calls, the subscription to its tunnel status. The preferences are
  // flushed once the session can no longer write to them, and the call table goes before the stack
  // it is attached to stops.
  view.reset();
  links.reset();
  watch.reset();
  session.reset();
  test::waitFor(prefs.flush());
  calls.reset();
  EXPECT_EQ(stack.stop(), 0);
}

}  // namespace
}  // namespace ql
