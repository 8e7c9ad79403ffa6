// The registered screens as the application shows them: the root view over
// a session (the test container with the fake host), the routes of
// app/screens.cpp, the app lock's gate in front of the shell. PNGs of each
// state checked go to <build>/test-artifacts/servers/ and app_lock/.
#include "app/core/models/server.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_notifiers.h"
#include "app/core/storage/servers_notifier.h"
#include "app/screens.h"
#include "app/ui/root/root_view.h"
#include "app/ui/shell/app_router.h"
#include "app/ui/shell/routes.h"
#include "app/ui/shell/screen_registry.h"
#include "app/ui/shell/shell_model.h"
#include "tests/app/core/applock/app_lock_fixture.h"
#include "tests/app/core/session/session_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

constexpr char kPinRecordKey[] = "quilcon.app_lock.pin_record.v1";

bool shown(QObject* o) {
  auto* item = qobject_cast<QQuickItem*>(o);
  return item != nullptr && item->isVisible();
}

Server wg(const std::string& id, const std::string& name) {
  return Server::wireGuard(
      {.id = id, .name = name, .address = "wg.example", .port = 51820, .privateKey = "k", .peerPublicKey = "p"});
}

class ShellScreensTest : public SessionTest {
 protected:
  ShellScreensTest() {
    seedSlots({"slot-a"}, "slot-a");
    ql::test::waitFor(session().settings().appSettings().setDataNoticeSeen());
  }
  ~ShellScreensTest() override {
    // The view before the session it shows.
    view_.reset();
  }

  void seedServers(std::vector<Server> servers) {
    for (Server& s : servers) ql::test::waitFor(session().servers().add(std::move(s)));
  }

  // As the start-up does it: the lock's state first, then the shell.
  RootView& open(int width) {
    ql::test::waitFor(session().appLock().load());
    view_ = std::make_unique<RootView>(nullptr, LocaleCode{"en", {}, {}});
    view_->resize(width, 640);
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->showShell(session(), appScreens(session()), nullptr);
    settle();
    return *view_;
  }
  void settle(int ms = 250) {
    QTest::qWait(ms);
    spinTurns(5);
  }

  QObject* find(const QString& name) { return findNamedObject(view_->rootObject(), name); }
  QObject* inPage(const QString& name) { return findNamedObject(router().currentPage(), name); }
  AppRouter& router() { return *view_->router(); }
  QString location() { return router().location(); }
  QString pageName() {
    QQuickItem* page = router().currentPage();
    return page != nullptr ? page->objectName() : QString();
  }
  void click(QObject* o) {
    auto* item = qobject_cast<QQuickItem*>(o);
    ASSERT_TRUE(item);
    QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    // Away from the items, so no hover highlight stays in the screenshots.
    QTest::mouseMove(view_.get(), QPoint(view_->width() - 1, view_->height() - 1), 10);
  }
  void typePin(const char* pin) {
    QTest::keyClicks(view_.get(), QString::fromLatin1(pin));
    QTest::keyClick(view_.get(), Qt::Key_Return);
  }
  bool waitFor(const std::function<bool()>& done) {
    return spinUntil([&] {
      QTest::qWait(10);
      return done();
    });
  }
  void savePng(const char* area, const QString& name) {
    settle(300);
    const QString folder = QStringLiteral(QL_BIN_DIR "/../test-artifacts/") + QString::fromLatin1(area);
    QDir().mkpath(folder);
    view_->grabFramebuffer().save(folder + "/" + name + ".png");
  }

  std::unique_ptr<RootView> view_;
};

TEST_F(ShellScreensTest, EachRegisteredRouteShowsItsPage) {
  seedServers({wg("w1", "Home hub")});
  open(1100);
  const struct {
    const char* location;
    const char* page;
    const char* shownPart;  // an item only the right state of the page shows
    int tab;
    const char* area;
    const char* png;
  } cases[] = {
      {"/servers", "serverListPage", "serverRow_w1", 6, "servers", "shell-server-list"},
      {"/servers/add", "addServerPage", "serverForm", 6, "servers", "shell-add-server"},
      {"/servers/edit/w1", "editServerPage", "editFormLoader", 6, "servers", "shell-edit-server"},
      {"/servers/edit/gone", "editServerPage", "serverNotFound", 6, "servers", "shell-edit-server-not-found"},
      {"/app-lock", "appLockSettingsPage", "appLockSettingsTitle", 1, "app_lock", "shell-lock-settings"},
      {"/folder-browser", "folderBrowserPage", "fbGrid", 2, "browser", "shell-folder-browser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    ASSERT_TRUE(router().go(QString::fromLatin1(c.location)));
    settle(100);
    EXPECT_EQ(pageName(), QString::fromLatin1(c.page));
    EXPECT_FALSE(inPage(QStringLiteral("placeholderTitle")));
    EXPECT_TRUE(waitFor([&] { return shown(inPage(QString::fromLatin1(c.shownPart))); }));
    EXPECT_EQ(view_->shell()->selectedIndex(), c.tab);
    savePng(c.area, QString::fromLatin1(c.png));
  }
  // The edit page is of the server in the location.
  router().go(QStringLiteral("/servers/edit/w1"));
  ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("field_name")) != nullptr; }));
  EXPECT_EQ(inPage(QStringLiteral("field_name"))->property("text").toString(), "Home hub");
}

// Every built screen at the bottom-bar width and the extended-rail width, in
// the light and the dark theme, as the running program shows them. Beyond
// the page being there, what a user sees is the point: the PNGs under
// <build>/test-artifacts/screens/ are looked at after changing a screen.
TEST_F(ShellScreensTest, EveryBuiltScreenInBothThemesAndWidthClasses) {
  seedServers({wg("w1", "Home hub")});
  const struct {
    const char* location;
    const char* page;
    const char* png;
  } screens[] = {
      {"/", "homePage", "home"},
      {"/quick-settings", "quickSettingsPage", "quick-settings"},
      {"/settings", "settingsPage", "settings"},
      {"/servers", "serverListPage", "servers"},
      {"/servers/add", "addServerPage", "add-server"},
      {"/servers/edit/w1", "editServerPage", "edit-server"},
      {"/routing", "routingPage", "routing"},
      {"/split-tunneling", "splitTunnelPage", "split-tunnel"},
      {"/logs", "logsPage", "logs"},
      {"/app-lock", "appLockSettingsPage", "lock-settings"},
      {"/premium", "premiumPage", "account"},
  };
  for (const bool dark : {false, true}) {
    ql::test::waitFor(session().settings().appThemeMode().set(dark ? ThemeMode::dark : ThemeMode::light));
    for (const int width : {719, 1100}) {
      open(width);
      for (const auto& c : screens) {
        SCOPED_TRACE(testing::Message() << c.location << " " << width << (dark ? " dark" : " light"));
        ASSERT_TRUE(router().go(QString::fromLatin1(c.location)));
        EXPECT_TRUE(waitFor([&] { return pageName() == QString::fromLatin1(c.page); }));
        savePng("screens",
                QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(c.png)).arg(width).arg(dark ? "dark" : "light"));
      }
      view_.reset();
    }
  }
}

// Quick settings is a tab of its own; the routing screen belongs to the
// settings tab and pushes the simple split tunnel through the router.
TEST_F(ShellScreensTest, QuickSettingsAndRoutingInTheRunningShell) {
  seedServers({wg("w1", "Home hub")});
  host_.answerValue(QStringLiteral("getInstalledApps"),
                    QVariantList{QVariantMap{{"packageName", "zoom.exe"}, {"appName", "Zoom"}, {"uid", 0}}});
  open(1100);
  ASSERT_TRUE(router().go(QStringLiteral("/quick-settings")));
  settle(100);
  EXPECT_EQ(pageName(), "quickSettingsPage");
  EXPECT_EQ(view_->shell()->selectedIndex(), 4);
  EXPECT_TRUE(waitFor([&] { return shown(inPage(QStringLiteral("allTrafficPicker"))); }));
  savePng("routing", QStringLiteral("shell-quick-settings"));

  ASSERT_TRUE(router().go(QStringLiteral("/routing")));
  settle(100);
  EXPECT_EQ(pageName(), "routingPage");
  EXPECT_EQ(view_->shell()->selectedIndex(), 6);
  ASSERT_TRUE(waitFor([&] { return shown(inPage(QStringLiteral("routingRow_zoom.exe"))); }));
  savePng("routing", QStringLiteral("shell-routing"));
  click(inPage(QStringLiteral("routingSplitTunnel")));
  ASSERT_TRUE(waitFor([&] { return location() == "/split-tunneling"; }));
  EXPECT_EQ(router().depth(), 2);
}

// The list pushes the add screen over itself; Back (the app bar's) pops it
// and the list that was kept shows again; a stored import closes the add
// screen by itself and the list shows the new server; a row opens its edit
// screen, whatever characters its id has.
TEST_F(ShellScreensTest, ListAddAndBackGoThroughTheRouter) {
  seedServers({wg("w1", "Home hub"), wg("id with/slash?&", "Odd id")});
  open(420);
  router().go(QStringLiteral("/servers"));
  settle(100);
  QPointer<QQuickItem> list = router().currentPage();
  ASSERT_TRUE(list);

  click(inPage(QStringLiteral("serversAddButton")));
  ASSERT_TRUE(waitFor([&] { return location() == "/servers/add"; }));
  settle(100);
  EXPECT_EQ(router().depth(), 2);
  EXPECT_EQ(pageName(), "addServerPage");
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->isVisible());
  savePng("servers", QStringLiteral("shell-list-pushed-add"));

  click(inPage(QStringLiteral("backButton")));
  ASSERT_TRUE(waitFor([&] { return location() == "/servers"; }));
  settle(100);
  EXPECT_EQ(router().depth(), 1);
  EXPECT_EQ(router().currentPage(), list.data());
  EXPECT_TRUE(list->isVisible());
  savePng("servers", QStringLiteral("shell-list-after-back"));

  // A pasted link, stored: the add screen closes itself.
  click(inPage(QStringLiteral("serversAddButton")));
  ASSERT_TRUE(waitFor([&] { return pageName() == "addServerPage"; }));
  router().currentPage()->setProperty("currentTab", 1);
  settle(100);
  inPage(QStringLiteral("importText"))
      ->setProperty("text", QStringLiteral("vless://11111111-2222-4333-8444-555555555555@a.example:443"
                                           "?security=tls#Pasted"));
  click(inPage(QStringLiteral("importButton")));
  ASSERT_TRUE(waitFor([&] { return location() == "/servers"; }));
  settle(100);
  EXPECT_EQ(router().depth(), 1);
  EXPECT_EQ(router().currentPage(), list.data());
  std::vector<std::string> names;
  for (const Server& s : session().settings().serverRepository().getAll()) names.push_back(s.name());
  EXPECT_EQ(names, (std::vector<std::string>{"Home hub", "Odd id", "Pasted"}));
  savePng("servers", QStringLiteral("shell-list-after-import"));

  const struct {
    const char* id;
    const char* name;
  } rowsToOpen[] = {{"w1", "Home hub"}, {"id with/slash?&", "Odd id"}};
  for (const auto& r : rowsToOpen) {
    SCOPED_TRACE(r.id);
    click(inPage(QStringLiteral("serverRow_") + QString::fromUtf8(r.id)));
    ASSERT_TRUE(waitFor([&] { return pageName() == "editServerPage"; }));
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("field_name")) != nullptr; }));
    EXPECT_EQ(inPage(QStringLiteral("field_name"))->property("text").toString(), QString::fromUtf8(r.name));
    EXPECT_EQ(router().depth(), 2);
    click(inPage(QStringLiteral("backButton")));
    ASSERT_TRUE(waitFor([&] { return location() == "/servers"; }));
    settle(100);
  }
}

// With a PIN the shell starts behind the lock screen: Back goes nowhere
// (nothing behind the lock moves, the window stays), a wrong PIN keeps it
// locked, the right one shows the shell where it was.
TEST_F(ShellScreensTest, WithAPinTheShellStartsLockedAndTheRightPinOpensIt) {
  secure_.put(kPinRecordKey, pbkdf2Record());
  open(720);
  ASSERT_TRUE(waitFor([&] { return shown(find(QStringLiteral("appLockScreen"))); }));
  EXPECT_EQ(find(QStringLiteral("appShell")), nullptr);
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("appLockPin"))->property("activeFocus").toBool(); }));
  savePng("app_lock", QStringLiteral("shell-starts-locked"));

  QSignalSpy leave(view_.get(), &RootView::leaveRequested);
  QTest::keyClick(view_.get(), Qt::Key_Left, Qt::AltModifier);
  QTest::keyClick(view_.get(), Qt::Key_Back);
  QTest::mouseClick(view_.get(), Qt::BackButton, {}, QPoint(10, 10));
  settle(50);
  EXPECT_EQ(leave.count(), 0);
  EXPECT_EQ(location(), "/");
  EXPECT_TRUE(shown(find(QStringLiteral("appLockScreen"))));

  typePin("0000");
  ASSERT_TRUE(waitFor([&] { return shown(find(QStringLiteral("appLockPinError"))); }));
  EXPECT_EQ(find(QStringLiteral("appLockPinError"))->property("text").toString(), "Wrong PIN");
  EXPECT_EQ(find(QStringLiteral("appShell")), nullptr);
  savePng("app_lock", QStringLiteral("shell-locked-wrong-pin"));

  typePin("1234");
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("appShell")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("appLockScreen")), nullptr);
  EXPECT_FALSE(session().appLock().state().locked);
  EXPECT_EQ(location(), "/");
  EXPECT_TRUE(shown(find(QStringLiteral("navRail"))));
  savePng("app_lock", QStringLiteral("shell-unlocked"));

  // Unlocked, Back is the shell's again.
  router().go(QStringLiteral("/routing"));
  QTest::keyClick(view_.get(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(location(), "/");
}

// "/app-lock" shows the lock settings over the view's model; a PIN set
// there and "Lock now" cover the shell, whose route stays for the unlock.
TEST_F(ShellScreensTest, TheLockSettingsRouteSetsAPinAndLocksTheShell) {
  open(1100);
  router().go(QStringLiteral("/app-lock"));
  ASSERT_TRUE(waitFor([&] { return pageName() == "appLockSettingsPage"; }));
  EXPECT_EQ(inPage(QStringLiteral("appLockSettingsTitle"))->property("text").toString(), "Lock on this device");
  EXPECT_FALSE(shown(inPage(QStringLiteral("appLockLockNow"))));

  ql::test::waitFor(session().appLock().setPin(QStringLiteral("2468")));
  ASSERT_TRUE(waitFor([&] { return shown(inPage(QStringLiteral("appLockLockNow"))); }));
  savePng("app_lock", QStringLiteral("shell-lock-settings-with-pin"));

  EXPECT_TRUE(view_->pagesShown());
  click(inPage(QStringLiteral("appLockLockNow")));
  ASSERT_TRUE(waitFor([&] { return shown(find(QStringLiteral("appLockScreen"))); }));
  EXPECT_EQ(find(QStringLiteral("appShell")), nullptr);
  // Behind the lock no page shows: the tray's messages go to the host.
  EXPECT_FALSE(view_->pagesShown());
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("appLockPin"))->property("activeFocus").toBool(); }));
  savePng("app_lock", QStringLiteral("shell-lock-now"));

  typePin("2468");
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("appShell")) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return pageName() == "appLockSettingsPage"; }));
  EXPECT_EQ(location(), "/app-lock");
  EXPECT_TRUE(shown(router().currentPage()));
  EXPECT_TRUE(view_->pagesShown());
}

}  // namespace
}  // namespace ql::test
