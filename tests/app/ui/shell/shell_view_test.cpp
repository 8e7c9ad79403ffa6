// The shell as the application shows it: the root view over a session (the
// test container with the fake host), the data-collection notice before
// it, the layout per width, the highlighted tab and labelled placeholder of
// every route, Back, the step to a tab closing what is open over the pages,
// and deep links. PNGs of each state go to <build>/test-artifacts/shell/.
#include "app/core/accounts/account_slots.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/session/deep_links.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/screens.h"
#include "app/ui/accounts/account_menu_model.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/root/root_view.h"
#include "app/ui/shell/app_router.h"
#include "app/ui/shell/data_notice_model.h"
#include "app/ui/shell/routes.h"
#include "app/ui/shell/screen_registry.h"
#include "app/ui/shell/shell_model.h"
#include "app/ui/update/update_progress.h"
#include "tests/app/core/session/session_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::test {
namespace {

bool shown(QObject* o) {
  auto* item = qobject_cast<QQuickItem*>(o);
  return item != nullptr && item->isVisible();
}

// A location of the route (":id" filled in).
QString locationOf(const RouteInfo& r) {
  return QString::fromLatin1(r.pattern).replace(QStringLiteral(":id"), QStringLiteral("srv-1"));
}

class ShellViewTest : public SessionTest {
 protected:
  ShellViewTest() { seedSlots({"slot-a"}, "slot-a"); }
  ~ShellViewTest() override {
    // The view and the links before the session they use.
    view_.reset();
    links_.reset();
  }

  void noticeSeen() { ql::test::waitFor(session().settings().appSettings().setDataNoticeSeen()); }

  RootView& open(int width, std::optional<QUrl> startLink = std::nullopt,
                 std::unique_ptr<ScreenRegistry> screens = nullptr) {
    // As the start-up does it: the lock's state before the first frame.
    ql::test::waitFor(session().appLock().load());
    links_ = std::make_unique<DeepLinks>(session().core().hostCalls(), std::move(startLink));
    view_ = std::make_unique<RootView>(nullptr, LocaleCode{"en", {}, {}});
    view_->resize(width, 640);
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->showShell(session(), std::move(screens), links_.get());
    settle();
    return *view_;
  }
  void resize(int width) {
    view_->resize(width, 640);
    settle();
  }
  void settle(int ms = 250) {
    QTest::qWait(ms);
    spinTurns(5);
  }

  QObject* find(const char* name) { return findNamedObject(view_->rootObject(), QString::fromLatin1(name)); }
  AppRouter& router() { return *view_->router(); }
  ShellModel& shell() { return *view_->shell(); }
  QString location() { return router().location(); }
  // The tab the shown tab strip (rail or bottom bar) marks as selected.
  int markedTab() {
    const bool rail = shown(find("navRail"));
    for (int i = 0; i < 7; ++i) {
      QObject* item = find((std::string(rail ? "railItem" : "barItem") + std::to_string(i)).c_str());
      if (item != nullptr && item->property("selected").toBool()) return i;
    }
    return -1;
  }
  void savePng(const QString& name) {
    const QString folder = QStringLiteral(QL_BIN_DIR "/../test-artifacts/shell");
    QDir().mkpath(folder);
    view_->grabFramebuffer().save(folder + "/" + name + ".png");
  }
  void tunnelReports(const QString& word, VpnState state) {
    session().vpn().vpnStatus();
    ASSERT_TRUE(spinUntil([&] { return host_.statusListeners() > 0; }));
    host_.pushStatus(word);
    ASSERT_TRUE(spinUntil([&] { return session().vpn().vpnStatus().get().value == state; }));
  }

  std::unique_ptr<DeepLinks> links_;
  std::unique_ptr<RootView> view_;
};

// The account switcher sits among the app bar's actions in every layout
// and opens its menu over the page.
TEST_F(ShellViewTest, TheAccountSwitcherIsInTheAppBar) {
  noticeSeen();
  open(1100);
  auto* button = qobject_cast<QQuickItem*>(find("accountMenuButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->isEnabled());
  const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  // The top right of the content, right of the rail.
  EXPECT_GT(centre.x(), 1000);
  EXPECT_LT(centre.y(), 60);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centre.toPoint());
  QObject* menu = find("accountMenu");
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(spinUntil([&] { return menu->property("opened").toBool(); }));
  EXPECT_TRUE(shown(find("addAccount")));
  EXPECT_FALSE(shown(find("removeAccount")));  // one slot
  settle(500);
  savePng(QStringLiteral("app-bar-account-menu"));

  // Adding one says so and what comes next: a new slot looks like the old
  // one until the user signs in.
  QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                    qobject_cast<QQuickItem*>(find("addAccount"))->mapToScene(QPointF(20, 10)).toPoint());
  QObject* bar = find("appSnackBar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(spinUntil([&] {
    return bar->property("text").toString() ==
           QStringLiteral("New account added and made active. Sign in to it on the “Subscription” tab.");
  }));
  EXPECT_EQ(AccountSlots(session().settings().settingsStore()).listAccountSlots().size(), 2u);
  settle(500);
  savePng(QStringLiteral("app-bar-account-added"));
  // A failed addition is said too (the model's failure path is tested with
  // the model).
  QMetaObject::invokeMethod(view_->accountMenu(), "addFailed");
  EXPECT_TRUE(spinUntil(
      [&] { return bar->property("text").toString().startsWith(QStringLiteral("Could not add an account")); }));
  settle(500);
  savePng(QStringLiteral("app-bar-account-add-failed"));
}

TEST_F(ShellViewTest, LayoutPerWidthClass) {
  noticeSeen();
  open(719);
  const struct {
    int width;
    bool rail;
    bool extended;
    const char* png;
  } cases[] = {
      {719, false, false, "width-719-bottom-bar"}, {720, true, false, "width-720-rail"},
      {1099, true, false, "width-1099-rail"},      {1100, true, true, "width-1100-extended-rail"},
      {480, false, false, "width-480-bottom-bar"},
  };
  for (const auto& c : cases) {
    resize(c.width);
    EXPECT_EQ(shown(find("navRail")), c.rail) << c.width;
    EXPECT_EQ(shown(find("railDivider")), c.rail) << c.width;
    EXPECT_EQ(shown(find("bottomBar")), !c.rail) << c.width;
    if (c.rail) {
      EXPECT_EQ(find("navRail")->property("extended").toBool(), c.extended) << c.width;
    }
    EXPECT_EQ(markedTab(), 1) << c.width;
    // The page fills what the tab strip leaves.
    auto* content = qobject_cast<QQuickItem*>(find("shellContent"));
    ASSERT_TRUE(content);
    EXPECT_GT(content->width(), c.width * 0.5) << c.width;
    EXPECT_LE(content->x() + content->width(), c.width) << c.width;
    savePng(QString::fromLatin1(c.png));
  }
}

TEST_F(ShellViewTest, EveryRouteShowsItsLabelledPageAndHighlightsItsTab) {
  noticeSeen();
  open(1100);
  for (const RouteInfo& r : appRoutes()) {
    const QString where = locationOf(r);
    ASSERT_TRUE(router().go(where)) << r.pattern;
    settle(50);
    EXPECT_EQ(location(), where);
    EXPECT_EQ(shell().selectedIndex(), selectedDestination(where)) << r.pattern;
    EXPECT_EQ(markedTab(), selectedDestination(where)) << r.pattern;
    QQuickItem* page = router().currentPage();
    ASSERT_TRUE(page) << r.pattern;
    EXPECT_TRUE(page->isVisible());
    QObject* title = findNamedObject(page, QStringLiteral("placeholderTitle"));
    ASSERT_TRUE(title) << r.pattern;
    // A real title from the catalogue, not the key.
    const QString text = title->property("text").toString();
    EXPECT_FALSE(text.isEmpty()) << r.pattern;
    EXPECT_NE(text, QString::fromLatin1(r.titleKey)) << r.pattern;
    // Where it is, but not shown: a route is no word for the user.
    EXPECT_EQ(page->property("location").toString(), where);
    EXPECT_EQ(findNamedObject(page, QStringLiteral("placeholderLocation")), nullptr) << r.pattern;
  }
  router().go(QStringLiteral("/logs"));
  settle();
  savePng(QStringLiteral("route-logs-settings-tab"));
  router().go(QStringLiteral("/mock-location"));
  settle();
  savePng(QStringLiteral("route-mock-location-home-tab"));
}

// The program's own registrations: a route with a screen shows that screen
// (found by its page's object name), every other route its placeholder.
TEST_F(ShellViewTest, TheProgramsScreensReplaceTheirPlaceholders) {
  noticeSeen();
  const std::map<QString, QString> screenPages = {
      {QString::fromLatin1(route::kHome), QStringLiteral("homePage")},
      {QString::fromLatin1(route::kPremium), QStringLiteral("premiumPage")},
      {QString::fromLatin1(route::kServers), QStringLiteral("serverListPage")},
      {QString::fromLatin1(route::kServersAdd), QStringLiteral("addServerPage")},
      {QString::fromLatin1(route::kServersEdit), QStringLiteral("editServerPage")},
      {QString::fromLatin1(route::kAppLock), QStringLiteral("appLockSettingsPage")},
      {QString::fromLatin1(route::kSplitTunneling), QStringLiteral("splitTunnelPage")},
      {QString::fromLatin1(route::kMockLocation), QStringLiteral("mockLocationPage")},
      {QString::fromLatin1(route::kSettings), QStringLiteral("settingsPage")},
      {QString::fromLatin1(route::kLogs), QStringLiteral("logsPage")},
      {QString::fromLatin1(route::kConfirmLogin), QStringLiteral("confirmLoginPage")},
      {QString::fromLatin1(route::kConfirmContact), QStringLiteral("confirmLoginPage")},
      {QString::fromLatin1(route::kResetPassword), QStringLiteral("resetPasswordPage")},
      {QString::fromLatin1(route::kQuickSettings), QStringLiteral("quickSettingsPage")},
      {QString::fromLatin1(route::kRouting), QStringLiteral("routingPage")},
      {QString::fromLatin1(route::kMyServer), QStringLiteral("myServerPage")},
      {QString::fromLatin1(route::kWebDavClient), QStringLiteral("webDavClientPage")},
      {QString::fromLatin1(route::kFolderBrowser), QStringLiteral("folderBrowserPage")},
      {QString::fromLatin1(route::kIgnoreRules), QStringLiteral("ignoreRulesPage")},
  };
  open(1100, std::nullopt, appScreens(session()));
  for (const RouteInfo& r : appRoutes()) {
    ASSERT_TRUE(router().go(locationOf(r))) << r.pattern;
    settle(50);
    QQuickItem* page = router().currentPage();
    ASSERT_TRUE(page) << r.pattern;
    const auto screen = screenPages.find(QString::fromLatin1(r.pattern));
    if (screen == screenPages.end()) {
      EXPECT_TRUE(findNamedObject(page, QStringLiteral("placeholderTitle"))) << r.pattern;
    } else {
      EXPECT_EQ(page->objectName(), screen->second) << r.pattern;
      EXPECT_FALSE(findNamedObject(page, QStringLiteral("placeholderTitle"))) << r.pattern;
    }
  }
  router().go(QString::fromLatin1(route::kPremium));
  settle();
  savePng(QStringLiteral("route-premium-screen"));
  router().go(QString::fromLatin1(route::kWebDavClient));
  settle();
  savePng(QStringLiteral("route-webdav-client-screen"));
}

TEST_F(ShellViewTest, GoReplacesThePagesAndPushKeepsTheOneBelow) {
  noticeSeen();
  open(420);
  QPointer<QQuickItem> home = router().currentPage();
  ASSERT_TRUE(home);
  ASSERT_TRUE(router().go(QStringLiteral("/settings")));
  settle(50);
  EXPECT_FALSE(home) << "the home page outlived its route";
  QPointer<QQuickItem> settings = router().currentPage();
  ASSERT_TRUE(router().push(QStringLiteral("/logs")));
  settle(50);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->isVisible());
  EXPECT_EQ(router().depth(), 2);
  EXPECT_EQ(markedTab(), 6);
  QPointer<QQuickItem> logs = router().currentPage();
  ASSERT_TRUE(router().pop());
  settle(50);
  EXPECT_FALSE(logs);
  EXPECT_TRUE(settings && settings->isVisible());
  // A location no route takes changes nothing.
  EXPECT_FALSE(router().go(QStringLiteral("/nowhere")));
  EXPECT_EQ(location(), "/settings");
  EXPECT_TRUE(settings);
  // The tab step pops what was pushed and replaces the rest.
  router().push(QStringLiteral("/servers/add"));
  shell().select(1);
  settle(50);
  EXPECT_EQ(router().locations(), std::vector<QString>{"/"});
  EXPECT_FALSE(settings);
}

TEST_F(ShellViewTest, BackPolicy) {
  noticeSeen();
  open(420);
  QSignalSpy leave(view_.get(), &RootView::leaveRequested);

  // Anywhere but Home: Home, also from the keyboard.
  router().go(QStringLiteral("/routing"));
  settle(50);
  QTest::keyClick(view_.get(), Qt::Key_Left, Qt::AltModifier);
  settle(50);
  EXPECT_EQ(location(), "/");

  // A registered handler that takes Back: nothing more.
  router().go(QStringLiteral("/folder-browser"));
  int asked = 0;
  session().appBackHandler().handler = [&asked] {
    ++asked;
    return true;
  };
  shell().back();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(location(), "/folder-browser");
  // One that leaves it: the shell's own policy follows.
  session().appBackHandler().handler = [&asked] {
    ++asked;
    return false;
  };
  shell().back();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(location(), "/");
  session().appBackHandler().handler = nullptr;

  // Home with the tunnel coming up: the window goes to the background.
  tunnelReports(QStringLiteral("connecting"), VpnState::connecting);
  host_.clearCalls();
  shell().back();
  EXPECT_TRUE(spinUntil([&] { return host_.count(QStringLiteral("moveToBackground")) == 1; }));
  EXPECT_EQ(leave.count(), 0);
  EXPECT_EQ(location(), "/");

  // Home with the tunnel down: the application is left (the window closes
  // to the tray).
  tunnelReports(QStringLiteral("disconnected"), VpnState::disconnected);
  host_.clearCalls();
  shell().back();
  spinTurns(5);
  EXPECT_EQ(leave.count(), 1);
  EXPECT_EQ(host_.count(QStringLiteral("moveToBackground")), 0);

  // Home with another account slot's tunnel up: shown as down here, so Back
  // leaves as usual.
  SettingsStore& repo = session().settings().settingsStore();
  ql::test::waitFor(AccountSlots(repo).setVpnOwnerSlot(AccountSlots(repo).getOrCreateClientId() + "-other"));
  tunnelReports(QStringLiteral("connected"), VpnState::connected);
  host_.clearCalls();
  shell().back();
  spinTurns(5);
  EXPECT_EQ(leave.count(), 2);
  EXPECT_EQ(host_.count(QStringLiteral("moveToBackground")), 0);
}

TEST_F(ShellViewTest, ATabClosesWhatIsOpenOverThePagesFirst) {
  noticeSeen();
  open(420);
  auto answer = askDialog(view_.get(), kitComponentUrl(QStringLiteral("ModalDialog")),
                          {{QStringLiteral("title"), QStringLiteral("Delete the server?")},
                           {QStringLiteral("text"), QStringLiteral("It goes from the list.")},
                           {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                           {QStringLiteral("confirmText"), QStringLiteral("Delete")}});
  QDialog window;
  window.show();
  settle(400);
  savePng(QStringLiteral("dialog-over-home"));
  Observable<int>& tick = session().files().folderBrowserResetTick();
  const int before = tick.get();

  shell().select(2);
  EXPECT_FALSE(ql::test::waitFor(std::move(answer)));
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(location(), "/folder-browser");
  EXPECT_EQ(tick.get(), before + 1);
  // The folder tab again, while shown: back to its root folder all the same.
  shell().select(2);
  EXPECT_EQ(tick.get(), before + 2);
  settle();
  savePng(QStringLiteral("folder-tab-after-dialog"));
}

// The tray's jump to the folder browser goes there like a tab but leaves
// what is open over the pages alone: a question asked keeps waiting.
TEST_F(ShellViewTest, TheTraysFolderJumpLeavesAnOpenQuestionWaiting) {
  noticeSeen();
  open(420);
  auto answer = askDialog(view_.get(), kitComponentUrl(QStringLiteral("ModalDialog")),
                          {{QStringLiteral("title"), QStringLiteral("Delete the server?")},
                           {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                           {QStringLiteral("confirmText"), QStringLiteral("Delete")}});
  settle();
  QObject* dialog = find("modalDialog");
  ASSERT_TRUE(dialog && dialog->property("visible").toBool());
  Observable<int>& tick = session().files().folderBrowserResetTick();
  const int before = tick.get();
  router().push(QStringLiteral("/servers/add"));
  shell().goToFolderBrowser();
  settle();
  EXPECT_EQ(router().locations(), std::vector<QString>{"/folder-browser"});
  EXPECT_EQ(tick.get(), before + 1);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_FALSE(answer.isReady());
  savePng(QStringLiteral("folder-jump-keeps-question"));
  QMetaObject::invokeMethod(dialog, "close");
  EXPECT_FALSE(ql::test::waitFor(std::move(answer)));
}

// Back concerns the dialog on top first: one that Escape closes closes and
// the page stays; the update's progress dialog refuses and stays, and the
// page stays too. Only the next Back reaches the shell.
TEST_F(ShellViewTest, BackGoesToTheOpenDialogFirst) {
  UpdateProgressModel progress(QStringLiteral("2.0.0"));
  const auto lockDialog = [](const char* name) {
    return QUrl(QStringLiteral("qrc:/Quillon/AppLock/%1.qml").arg(QLatin1String(name)));
  };
  struct Case {
    const char* name;
    const char* location;
    QUrl dialog;
    QVariantMap properties;
    bool closes;  // the update's progress dialog refuses Back
  };
  const QVariantMap question{{QStringLiteral("title"), QStringLiteral("Delete the server?")},
                             {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                             {QStringLiteral("confirmText"), QStringLiteral("Delete")}};
  const Case cases[] = {
      {"a question over a page", "/routing", kitComponentUrl(QStringLiteral("ModalDialog")), question, true},
      {"the update's progress dialog",
       "/routing",
       updateProgressDialogUrl(),
       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&progress)}},
       false},
      {"the new PIN over the lock settings", "/app-lock", lockDialog("NewPinDialog"), {}, true},
      {"the current PIN over the lock settings",
       "/app-lock",
       lockDialog("CurrentPinDialog"),
       {{QStringLiteral("title"), QStringLiteral("Turn the lock off")},
        {QStringLiteral("confirmText"), QStringLiteral("Turn off")}},
       true},
      // Last: the Back after it leaves the application (the window closes).
      {"a question over Home with the tunnel down", "/", kitComponentUrl(QStringLiteral("ModalDialog")), question,
       true},
  };
  noticeSeen();
  open(420);
  QSignalSpy leave(view_.get(), &RootView::leaveRequested);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router().go(QString::fromLatin1(c.location));
    settle(50);
    ASSERT_EQ(location(), QString::fromLatin1(c.location));
    QPointer<QObject> dialog = openDialog(view_.get(), c.dialog, c.properties);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(spinUntil([&] { return dialog->property("opened").toBool(); }));
    QTest::keyClick(view_.get(), Qt::Key_Back);
    settle(50);
    if (c.closes) {
      EXPECT_TRUE(spinUntil([&] { return !dialog->property("visible").toBool(); }));
    } else {
      EXPECT_TRUE(dialog->property("visible").toBool());
      savePng(QStringLiteral("back-leaves-update-progress"));
    }
    EXPECT_EQ(location(), QString::fromLatin1(c.location));
    // Once the dialog has gone, Back is the shell's again; the progress
    // dialog refuses this one too.
    QTest::mouseClick(view_.get(), Qt::BackButton, {}, QPoint(10, 10));
    settle(50);
    EXPECT_EQ(!c.closes, dialog->property("visible").toBool());
    const bool shellMoved = c.closes && QString::fromLatin1(c.location) != QLatin1String("/");
    EXPECT_EQ(location(), shellMoved ? QStringLiteral("/") : QString::fromLatin1(c.location));
    delete dialog.data();
    settle(50);
  }
  EXPECT_EQ(leave.count(), 1) << "only the Back after the closed question on Home leaves";
}

// A page of three controls in a row, for the keys a remote sends.
std::unique_ptr<ScreenRegistry> rowOfControlsAt(const char* pattern, const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("RowPage.qml"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"(import QtQuick
import QtQuick.Controls
Item {
    id: page
    objectName: "rowPage"
    property var viewModel: null
    property int clicks: 0
    Row {
        y: 40
        spacing: 12
        TextField { objectName: "rowField"; width: 160 }
        Button { objectName: "rowFirst"; text: "One"; onClicked: page.clicks++ }
        Button { objectName: "rowSecond"; text: "Two" }
    }
}
)");
  file.close();
  auto screens = std::make_unique<ScreenRegistry>();
  const QUrl url = QUrl::fromLocalFile(path);
  screens->add(pattern, [url](const RouteMatch&) { return ScreenPage{url, nullptr, {}}; });
  return screens;
}

// In the rail layout Left moves inside the page first; only from its left
// edge does the rail take the focus, and Right gives it back.
TEST_F(ShellViewTest, LeftMovesInsideThePageBeforeTheRail) {
  noticeSeen();
  QTemporaryDir dir;
  open(1100, std::nullopt, rowOfControlsAt(route::kRouting, dir));
  router().go(QStringLiteral("/routing"));
  settle();
  auto* second = qobject_cast<QQuickItem*>(find("rowSecond"));
  ASSERT_TRUE(second);
  second->forceActiveFocus(Qt::TabFocusReason);
  const auto focused = [&](const char* name) { return find(name)->property("activeFocus").toBool(); };
  QTest::keyClick(view_.get(), Qt::Key_Left);
  EXPECT_TRUE(spinUntil([&] { return focused("rowFirst"); }));
  QTest::keyClick(view_.get(), Qt::Key_Left);
  EXPECT_TRUE(spinUntil([&] { return focused("rowField"); }));
  EXPECT_FALSE(focused("navRail"));
  // An empty field has no caret to move: the page's left edge.
  QTest::keyClick(view_.get(), Qt::Key_Left);
  EXPECT_TRUE(spinUntil([&] { return focused("navRail"); }));
  savePng(QStringLiteral("left-reaches-the-rail"));
  QTest::keyClick(view_.get(), Qt::Key_Right);
  EXPECT_TRUE(spinUntil([&] { return focused("shellContent"); }));
}

// The remote's OK (Select) activates the focused control and never types
// into a text field.
TEST_F(ShellViewTest, TheRemotesOkKeyActivatesTheFocusedControl) {
  // The data notice's GOT IT, focused when it shows.
  open(420);
  ASSERT_TRUE(find("dataNoticeGotIt")->property("activeFocus").toBool());
  QTest::keyClick(view_.get(), Qt::Key_Select);
  ASSERT_TRUE(spinUntil([&] { return find("appShell") != nullptr; }));
  EXPECT_EQ(stored("quilvpn.app.data_notice_seen.v1"), "true");

  view_.reset();
  QTemporaryDir dir;
  open(1100, std::nullopt, rowOfControlsAt(route::kRouting, dir));
  router().go(QStringLiteral("/routing"));
  settle();
  QObject* page = find("rowPage");
  ASSERT_TRUE(page);
  qobject_cast<QQuickItem*>(find("rowFirst"))->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view_.get(), Qt::Key_Select);
  EXPECT_TRUE(spinUntil([&] { return page->property("clicks").toInt() == 1; }));
  qobject_cast<QQuickItem*>(find("rowField"))->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view_.get(), Qt::Key_Select);
  settle(50);
  EXPECT_EQ(find("rowField")->property("text").toString(), QString());
  EXPECT_EQ(page->property("clicks").toInt(), 1);
}

// A game pad's A is the remote's OK: read from the pad's event node (a pipe
// here, fed with the kernel's event records), it activates the focused
// control while the window is active, a pad plugged in later included, and
// does nothing while another window is.
TEST_F(ShellViewTest, TheGamepadsAButtonIsTheRemotesOk) {
  QTemporaryDir input;
  open(420);
  GamepadButtonsOptions options;
  options.folder = input.path().toStdString();
  options.isGamepad = [](int, const std::string&) { return true; };
  view_->watchGamepads(options);
  // Plugged in once the view watches: a pipe's writer opens only while a
  // reader holds it.
  const QByteArray pad = QFile::encodeName(input.filePath(QStringLiteral("event3")));
  ASSERT_EQ(::mkfifo(pad.constData(), 0600), 0);
  int writer = -1;
  ASSERT_TRUE(spinUntil([&] { return (writer = ::open(pad.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
      << "the view opened the pad";
  const auto button = [&](int value) {
    input_event e{};
    e.type = EV_KEY;
    e.code = BTN_SOUTH;
    e.value = value;
    ASSERT_EQ(::write(writer, &e, sizeof e), static_cast<ssize_t>(sizeof e));
  };

  // Another window is active: the press is not ours.
  QWidget other;
  other.show();
  other.activateWindow();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(spinUntil([&] { return !view_->isActiveWindow(); }));
  button(1);
  button(0);
  settle();
  EXPECT_EQ(stored("quilvpn.app.data_notice_seen.v1"), "absent");

  // Ours: the data notice's GOT IT, focused when it shows.
  other.hide();
  view_->activateWindow();
  QApplication::setActiveWindow(view_.get());
  ASSERT_TRUE(spinUntil([&] { return view_->isActiveWindow(); }));
  ASSERT_TRUE(find("dataNoticeGotIt")->property("activeFocus").toBool());
  button(1);
  button(0);
  EXPECT_TRUE(spinUntil([&] { return stored("quilvpn.app.data_notice_seen.v1") == "true"; }));
  ::close(writer);
}

TEST_F(ShellViewTest, BottomBarTapsAndSwipes) {
  noticeSeen();
  open(420);
  auto* item = qobject_cast<QQuickItem*>(find("barItem4"));
  ASSERT_TRUE(item);
  const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centre);
  settle(50);
  EXPECT_EQ(location(), "/quick-settings");
  EXPECT_EQ(markedTab(), 4);

  // The swipe's ends, as the content's drag reports them.
  const struct {
    const char* from;
    double velocity;
    const char* to;
  } swipes[] = {
      {"/", -300, "/folder-browser"}, {"/folder-browser", 300, "/"}, {"/", 300, "/"}, {"/", -200, "/"},
      {"/logs", 300, "/my-server"},   {"/logs", -300, "/logs"},
  };
  for (const auto& s : swipes) {
    router().go(QString::fromLatin1(s.from));
    shell().swipe(s.velocity);
    EXPECT_EQ(location(), s.to) << s.from << " " << s.velocity;
  }

  // A real fast drag to the left over the content.
  router().go(QStringLiteral("/"));
  settle(50);
  const QPoint start(340, 300);
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, start);
  for (int step = 1; step <= 12; ++step) {
    QTest::mouseMove(view_.get(), start - QPoint(step * 22, 0), 8);
  }
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, start - QPoint(12 * 22, 0), 8);
  EXPECT_TRUE(spinUntil([&] { return location() == "/folder-browser"; }))
      << "the drag ended at " << find("swipeHandler")->property("lastVelocity").toDouble() << " px/s";
  savePng(QStringLiteral("swiped-to-folder"));
}

TEST_F(ShellViewTest, TheDataNoticeComesFirstUntilAcknowledgedWithEnter) {
  open(420);
  ASSERT_TRUE(shown(find("dataNoticePage")));
  EXPECT_FALSE(find("appShell"));
  EXPECT_EQ(find("dataNoticeTitle")->property("text").toString(),
            QStringLiteral("Quillon Link does not collect\nyour personal data"));
  EXPECT_TRUE(find("dataNoticeGotIt")->property("activeFocus").toBool());
  savePng(QStringLiteral("data-notice"));
  // On a wide window the text keeps the reading width and the two buttons
  // stay at its ends, not at the window's corners.
  resize(1280);
  auto* body = qobject_cast<QQuickItem*>(find("dataNoticeBody"));
  ASSERT_TRUE(body);
  EXPECT_LE(body->width(), 720);
  const QPointF bodyLeft = body->mapToScene(QPointF(0, 0));
  EXPECT_NEAR(bodyLeft.x() + body->width() / 2, 640, 2);
  savePng(QStringLiteral("data-notice-1280"));
  resize(420);

  // MORE opens the data-collection page through the host.
  auto* more = qobject_cast<QQuickItem*>(find("dataNoticeMore"));
  ASSERT_TRUE(more);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                    more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
  ASSERT_TRUE(spinUntil([&] { return host_.count(QStringLiteral("openUrl")) == 1; }));
  EXPECT_EQ(host_.callsOf(QStringLiteral("openUrl"))[0].args.value("url").toString(),
            "https://site.test/app-data-collection");
  EXPECT_TRUE(shown(find("dataNoticePage")));
  EXPECT_TRUE(find("dataNoticeGotIt")->property("activeFocus").toBool());

  QTest::keyClick(view_.get(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return find("appShell") != nullptr; }));
  EXPECT_TRUE(spinUntil([&] { return find("dataNoticePage") == nullptr; }));
  EXPECT_EQ(stored("quilvpn.app.data_notice_seen.v1"), "true");
  settle();
  savePng(QStringLiteral("after-data-notice"));

  // A later view of the same installation never shows it again.
  view_.reset();
  open(420);
  EXPECT_FALSE(find("dataNoticePage"));
  EXPECT_TRUE(find("appShell"));
}

TEST_F(ShellViewTest, ANoticeThatCannotBeStoredStaysAndTheButtonRetries) {
  open(720);
  ASSERT_TRUE(shown(find("dataNoticePage")));
  ql::test::waitFor(flushTask());
  // A folder in place of the preferences file: the write's rename fails.
  const QString file = dir_.filePath("prefs.json");
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkpath(file + "/held"));

  QTest::keyClick(view_.get(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return !view_->dataNotice()->storing(); }));
  settle(50);
  EXPECT_FALSE(view_->dataNotice()->seen());
  EXPECT_TRUE(shown(find("dataNoticePage")));
  EXPECT_FALSE(find("appShell"));
  savePng(QStringLiteral("data-notice-store-failed"));

  ASSERT_TRUE(QDir(file).removeRecursively());
  QTest::keyClick(view_.get(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return find("appShell") != nullptr; }));
  EXPECT_EQ(stored("quilvpn.app.data_notice_seen.v1"), "true");
}

TEST_F(ShellViewTest, DeepLinksOpenTheirPages) {
  noticeSeen();
  // The link the program was started with.
  open(420, QUrl(QStringLiteral("quilvpn://reset?token=a/b")));
  EXPECT_EQ(location(), "/reset-password?token=a%2Fb");
  EXPECT_EQ(markedTab(), 1);
  savePng(QStringLiteral("link-reset-password"));

  // Links a later start handed to the host, which forwards them.
  const struct {
    const char* link;
    const char* location;
  } cases[] = {
      {"quilvpn://confirm-email?token=t1", "/confirm-login?token=t1"},
      {"quilvpn://confirm-contact", "/confirm-contact?token="},
      {"quilvpn://premium", "/confirm-contact?token="},  // no rule: stays
      {"mailto:reset@x?token=2", "/confirm-contact?token="},
      {"quilvpn://reset?token=%2B1", "/reset-password?token=%2B1"},
  };
  for (const auto& c : cases) {
    const HostOutcome answer = ql::test::waitFor(
        host_.callApp(QStringLiteral("openLink"), {{QStringLiteral("url"), QString::fromLatin1(c.link)}}));
    EXPECT_EQ(answer.kind, HostOutcome::Kind::result) << c.link;
    EXPECT_EQ(location(), c.location) << c.link;
  }
}

// The e-mail links reach their screens, also when a later start forwards
// them; the confirmation's button moves to the account screen, and a reset
// opened over another screen goes back to it.
TEST_F(ShellViewTest, TheHomeScreenRunsTheDutiesWhileItIsShown) {
  homeDuties_ = true;
  noticeSeen();
  open(1100, std::nullopt, appScreens(session()));
  ASSERT_TRUE(spinUntil([&] { return router().currentPage() && router().currentPage()->objectName() == "homePage"; }));
  // The first-frame duties push the stored settings to the host, in order.
  ASSERT_TRUE(spinUntil([&] { return host_.count(QStringLiteral("scheduleAutoUpdate")) == 1; }, 10000));
  std::vector<QString> pushed;
  for (const auto& call : host_.calls()) {
    if (call.method == "setShowNotification" || call.method == "setLaunchOnBoot" ||
        call.method == "setLaunchMinimized" || call.method == "scheduleAutoUpdate") {
      pushed.push_back(call.method);
    }
  }
  EXPECT_EQ(pushed, (std::vector<QString>{"setShowNotification", "setLaunchOnBoot", "setLaunchMinimized",
                                          "scheduleAutoUpdate"}));
  // Leaving "/" ends them: the 120-second tick would kick the slot
  // autostart again, but the coordinator went with the page.
  ASSERT_TRUE(spinUntil([&] { return autostart_.kickCalls >= 1; }, 10000));
  const int kicks = autostart_.kickCalls;
  router().go(QStringLiteral("/settings"));
  settle();
  timers_.advance(130'000);
  settle();
  EXPECT_EQ(autostart_.kickCalls, kicks);
}

TEST_F(ShellViewTest, LinksOpenTheConfirmationAndResetScreens) {
  noticeSeen();
  service_.store().loginTokens["t1"] = "anna@mail.test";
  service_.store().addAccount("anna@mail.test", "old");
  service_.store().resetTokens["r1"] = "anna@mail.test";
  open(1100, QUrl(QStringLiteral("quilvpn://confirm-email?token=t1")), appScreens(session()));
  ASSERT_TRUE(
      spinUntil([&] { return router().currentPage() && router().currentPage()->objectName() == "confirmLoginPage"; }));
  QObject* message = find("confirmMessage");
  ASSERT_TRUE(message);
  // The link alone confirms nothing; the tap does.
  auto* confirm = qobject_cast<QQuickItem*>(findNamedObject(router().currentPage(), QStringLiteral("confirmSend")));
  ASSERT_TRUE(confirm);
  ASSERT_TRUE(spinUntil([&] { return confirm->isVisible() && confirm->height() > 0; }));
  EXPECT_EQ(AccountSlots(session().settings().settingsStore()).getAccountEmail(), std::nullopt);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                    confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
  ASSERT_TRUE(
      spinUntil([&] { return message->property("text").toString() == "Login confirmed: anna@mail.test"; }, 10000));
  EXPECT_EQ(AccountSlots(session().settings().settingsStore()).getAccountEmail(),
            std::optional<std::string>("anna@mail.test"));
  settle();
  savePng(QStringLiteral("link-confirm-login-screen"));
  auto* toAccount = qobject_cast<QQuickItem*>(find("confirmToAccount"));
  ASSERT_TRUE(toAccount);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {},
                    toAccount->mapToScene(QPointF(toAccount->width() / 2, toAccount->height() / 2)).toPoint());
  ASSERT_TRUE(spinUntil([&] { return location() == "/premium"; }));
  EXPECT_EQ(router().depth(), 1);

  // Forwarded by a second start.
  const HostOutcome answer = ql::test::waitFor(host_.callApp(
      QStringLiteral("openLink"), {{QStringLiteral("url"), QStringLiteral("quilvpn://confirm-contact?token=none")}}));
  EXPECT_EQ(answer.kind, HostOutcome::Kind::result);
  ASSERT_TRUE(
      spinUntil([&] { return router().currentPage() && router().currentPage()->objectName() == "confirmLoginPage"; }));
  auto* confirmContact =
      qobject_cast<QQuickItem*>(findNamedObject(router().currentPage(), QStringLiteral("confirmSend")));
  ASSERT_TRUE(confirmContact);
  ASSERT_TRUE(spinUntil([&] { return confirmContact->isVisible() && confirmContact->height() > 0; }));
  QTest::mouseClick(
      view_.get(), Qt::LeftButton, {},
      confirmContact->mapToScene(QPointF(confirmContact->width() / 2, confirmContact->height() / 2)).toPoint());
  ASSERT_TRUE(
      spinUntil([&] { return find("confirmMessage")->property("text").toString() == "Ссылка устарела"; }, 10000));

  // A reset pushed over the account screen returns to it when done.
  router().go(QStringLiteral("/premium"));
  router().push(QStringLiteral("/reset-password?token=r1"));
  settle();
  QQuickItem* reset = router().currentPage();
  ASSERT_TRUE(reset);
  ASSERT_EQ(reset->objectName(), "resetPasswordPage");
  EXPECT_EQ(findNamedObject(reset, QStringLiteral("resetCodeField"))->property("text").toString(), "r1");
  QObject* vm = reset->property("viewModel").value<QObject*>();
  ASSERT_TRUE(vm);
  vm->setProperty("password", QStringLiteral("new-pass"));
  QMetaObject::invokeMethod(vm, "reset");
  ASSERT_TRUE(spinUntil([&] { return location() == "/premium"; }, 10000));
  EXPECT_EQ(service_.store().accounts["anna@mail.test"].password, "new-pass");
  QObject* bar = find("appSnackBar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(spinUntil([&] { return bar->property("text").toString() == "Password changed"; }));
  settle();
  savePng(QStringLiteral("link-reset-done-back-on-premium"));
}

}  // namespace
}  // namespace ql::test
