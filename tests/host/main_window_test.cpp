/*
 * Runs the host's main window, its stored settings and place, its argument parsing and its
 * single-instance guard against a real Qt event loop. The window tests share a fixture that gives
 * each one private folders and a channel messenger whose tasks are queued to the application
 * object, so queued work happens only while a test pumps events or runs the loop. A window is
 * built with a settings object and a factory for its root widget, then opened, and shown later
 * from the loop. The placement and argument tests are mostly tables of input and expected result
 * and need no window. The guard tests hold the first instance in this process and reach it from a
 * second process or over its local socket.
 */
#include "host/application/main_window.h"

#include "host/application/entrypoint_args.h"
#include "host/application/single_instance.h"
#include "host/application/window_placement.h"
#include "tests/host/host_test_support.h"
#include "tests/support/run_program.h"

#include <QCloseEvent>
#include <QLocalSocket>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ql::host {
namespace {

using test::pumpUntil;

// An application root that takes its time over its first frame and notes
// whether the window was already on screen then.
class SlowRoot : public QWidget {
 public:
  // Counts paint events; the value 0 before the increment is what marks the first frame.
  int paints = 0;
  // Starts as true, the failing value, so a root that was never painted cannot pass for one
  // painted before its window was shown.
  bool windowVisibleAtFirstPaint = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The visibility is read before the sleep, at the moment painting starts. The sleep blocks the
    // thread that also runs the event loop, which makes the first frame take at least 150 ms.
    if (paints++ == 0) {
      windowVisibleAtFirstPaint = window()->isVisible();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    QPainter(this).fillRect(rect(), Qt::darkBlue);
  }
};

// Member order matters: `home` is constructed before `messenger`, so the environment variables and
// the application object exist before anything that uses them, and `home` is destroyed last.
class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest()
      : messenger([](std::function<void()> t) {
          // A queued connection runs the task from the event loop even when it is posted on the
          // same thread, so a test must pump before it can see the effect.
          QMetaObject::invokeMethod(&test::qtApp(), std::move(t), Qt::QueuedConnection);
        }) {}

  // The window gets `settings` by reference, so the tests declare the settings object first and it
  // outlives the window. The variable behind `rootOut` must likewise live until the factory has
  // run.
  std::unique_ptr<MainWindow> makeWindow(HostSettings& settings, SlowRoot** rootOut = nullptr,
                                         std::vector<std::string> args = {}) {
    auto w = std::make_unique<MainWindow>(
        messenger, std::move(args),
        [this, rootOut](HostChannels& hc) -> QWidget* {
          // Copied out of the channels object, so a test can compare what the root would receive
          // with what was passed to the window.
          seenArgs = hc.arguments;
          auto* r = new SlowRoot;
          if (rootOut != nullptr) *rootOut = r;
          return r;
        },
        settings);
    return w;
  }

  test::PrivateHome home;
  channel::ChannelMessenger messenger;
  std::vector<std::string> seenArgs;
};

TEST_F(MainWindowTest, TheWindowAppearsOnlyAfterTheFirstFrame) {
  auto settings = MakeIniHostSettings();
  SlowRoot* root = nullptr;
  auto w = makeWindow(*settings, &root, {"--deep", "quilvpn://x y"});
  ASSERT_TRUE(w->openWindow());
  EXPECT_EQ(w->windowTitle(), "Quillon Link");
  // Opening succeeds without showing: the window becomes visible only once the loop below has run.
  EXPECT_FALSE(w->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
  EXPECT_GE(root->paints, 1);
  // Recorded inside the paint event itself, so this proves the order of frame and window, which
  // the two checks after the wait could not.
  EXPECT_FALSE(root->windowVisibleAtFirstPaint);
  EXPECT_FALSE(w->isMinimized());
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"--deep", "quilvpn://x y"}));
  EXPECT_NE(w->bridge(), nullptr);
}

TEST_F(MainWindowTest, NoRootWidgetMeansNoWindow) {
  auto settings = MakeIniHostSettings();
  MainWindow w(
      messenger, {}, [](HostChannels&) -> QWidget* { return nullptr; }, *settings);
  // A factory that returns null makes opening fail, and no bridge is left behind for a window that
  // has no content.
  EXPECT_FALSE(w.openWindow());
  EXPECT_EQ(w.bridge(), nullptr);
}

// Any non-zero number means minimized (7 counts like 1), while a missing file, an empty or
// non-numeric value, or the key in another section falls back to a normal window.
TEST_F(MainWindowTest, StartMinimizedDecidesTheFirstShow) {
  struct Case {
    const char* ini;  // the settings file's text; null: no file
    bool minimized;
  } cases[] = {
      {nullptr, false},
      {"[QuilVPN]\nStartMinimized=0\n", false},
      {"[QuilVPN]\nStartMinimized=1\n", true},
      {"[QuilVPN]\nStartMinimized=7\n", true},
      {"[QuilVPN]\nStartMinimized=yes\n", false},  // not a number: as if missing
      {"[QuilVPN]\nStartMinimized=\n", false},
      {"[Other]\nStartMinimized=1\n", false},
  };
  for (const auto& c : cases) {
    const std::string path = home.tmp.file("case.ini");
    // The rows share one path, so the previous row's file must go first; otherwise the row without
    // a file would read old settings.
    std::filesystem::remove(path);
    if (c.ini != nullptr) test::writeFile(path, c.ini);
    auto settings = MakeIniHostSettings(path);
    auto w = makeWindow(*settings);
    ASSERT_TRUE(w->openWindow());
    // Qt reports a minimized window as visible too, so the same wait serves both outcomes.
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); })) << (c.ini ? c.ini : "none");
    EXPECT_EQ(w->isMinimized(), c.minimized) << (c.ini ? c.ini : "none");
  }
}

TEST_F(MainWindowTest, SettingsWrittenByTheHostAreReadBack) {
  auto settings = MakeIniHostSettings();
  EXPECT_EQ(settings->readDword(kStartMinimized), std::nullopt);
  ASSERT_TRUE(settings->writeDword(kStartMinimized, 1));
  // Read through a second settings object, so the value must have reached the file and not just
  // the first object's memory.
  EXPECT_EQ(MakeIniHostSettings()->readDword(kStartMinimized), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.tmp.file("config/QuilVPN/host.ini")));
}

TEST_F(MainWindowTest, CloseHidesAndQuitTearsDownBeforeTheLoopEnds) {
  auto settings = MakeIniHostSettings();
  auto w = makeWindow(*settings);
  ASSERT_TRUE(w->openWindow());
  ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));

  EXPECT_FALSE(w->close());  // refused: only hidden
  EXPECT_FALSE(w->isVisible());
  EXPECT_NE(w->bridge(), nullptr);

  std::vector<std::string> order;
  // The handler looks at the bridge while the signal is being delivered: it must be gone by then,
  // and the entry must come before "loop ended".
  QObject::connect(w.get(), &MainWindow::tornDown,
                   [&] { order.push_back(w->bridge() ? "bridge alive" : "torn down"); });
  w->requestQuit();
  // Ends a loop that the quit did not stop. The code 99 then fails the check for 0 instead of
  // leaving the test hanging.
  QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
  int rc = QCoreApplication::exec();
  order.push_back("loop ended");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"torn down", "loop ended"}));
  EXPECT_TRUE(w->quitting());
}

TEST(WindowPlacement, ASavedPlaceIsKeptOnScreenAndPulledBackWhenOffEveryScreen) {
  // Two screens side by side; the primary one's work area leaves a 40-px
  // panel at the top.
  ScreenLayout screens;
  screens.primaryWorkArea = QRect(0, 40, 1920, 1040);
  screens.screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  // A rescued window keeps its size and is centred in the primary work area: for 900x700 that is x
  // = (1920 - 900) / 2 = 510 and y = 40 + (1040 - 700) / 2 = 210. The second screen ends at x =
  // 3200, so a window at 3000 still shows 200 columns and stays, while one at 3150 shows only 50
  // and is moved. A size of 50x40 is raised to 360x320 without moving the window.
  struct Case {
    const char* what;
    std::optional<WindowPlacement> saved;
    WindowPlacement expected;
  } cases[] = {
      {"first run", std::nullopt, {QRect(10, 10, 1280, 720), false}},
      {"on the primary screen",
       WindowPlacement{QRect(200, 150, 1100, 760), false},
       {QRect(200, 150, 1100, 760), false}},
      {"on the second screen, maximised",
       WindowPlacement{QRect(2000, 100, 900, 700), true},
       {QRect(2000, 100, 900, 700), true}},
      {"half over the right edge of the second screen",
       WindowPlacement{QRect(3000, 100, 900, 700), false},
       {QRect(3000, 100, 900, 700), false}},
      // The second screen was unplugged: nothing of the window would show.
      {"where a screen used to be",
       WindowPlacement{QRect(3400, 100, 900, 700), false},
       {QRect(510, 210, 900, 700), false}},
      // Only the bottom of the window would show: the title bar is out of reach.
      {"title bar above every screen",
       WindowPlacement{QRect(200, -600, 900, 700), false},
       {QRect(510, 210, 900, 700), false}},
      {"a sliver left at the right",
       WindowPlacement{QRect(3150, 100, 900, 700), false},
       {QRect(510, 210, 900, 700), false}},
      // Larger than the work area it is moved to: cut to fit.
      {"large and off screen",
       WindowPlacement{QRect(-5000, -5000, 2500, 1500), true},
       {QRect(0, 40, 1920, 1040), true}},
      {"too small", WindowPlacement{QRect(100, 100, 50, 40), false}, {QRect(100, 100, 360, 320), false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceMainWindow(c.saved, screens), c.expected) << c.what;
  }
}

TEST(WindowPlacement, OnlyAWellFormedValueIsAPlace) {
  // The negative x must survive the round trip, since a screen left of the primary one has
  // negative coordinates.
  const WindowPlacement p{QRect(-30, 12, 1100, 760), true};
  EXPECT_EQ(DecodeWindowPlacement(EncodeWindowPlacement(p)), p);
  QByteArray wrongVersion = EncodeWindowPlacement(p);
  // The first byte carries the version; a value with another one is refused whole, not read as far
  // as it fits.
  wrongVersion[0] = 2;
  const QByteArray cut = EncodeWindowPlacement(p).left(17);
  const QByteArray emptySize = EncodeWindowPlacement(WindowPlacement{QRect(5, 5, 0, 100), false});
  // The length must match exactly: a value cut to 17 bytes and one with a single byte too many are
  // both refused, as is a place with zero width.
  for (const QByteArray& bad : {QByteArray(), wrongVersion, cut, emptySize, EncodeWindowPlacement(p) + 'x'}) {
    EXPECT_EQ(DecodeWindowPlacement(bad), std::nullopt) << bad.toHex().toStdString();
  }
}

TEST_F(MainWindowTest, TheWindowOpensWhereItWasLeft) {
  const std::string path = home.tmp.file("place.ini");
  {
    auto settings = MakeIniHostSettings(path);
    auto w = makeWindow(*settings);
    // Before the first show nothing is stored: a window never seen has no
    // place of its own.
    w->savePlacement();
    // The nullopt matters: a default place stored here would look like a choice made by the user
    // at the next start.
    EXPECT_EQ(settings->readBytes(kWindowSection, kWindowPlacementName), std::nullopt);
    ASSERT_TRUE(w->openWindow());
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
    w->setGeometry(QRect(40, 30, 700, 500));
    // A window system may apply a new geometry later, so the test waits for it before closing;
    // otherwise the old place could be the one stored.
    ASSERT_TRUE(pumpUntil([&] { return w->geometry() == QRect(40, 30, 700, 500); }));
    // Hidden by the close button: stored then.
    EXPECT_FALSE(w->close());
  }
  {
    auto settings = MakeIniHostSettings(path);
    auto w = makeWindow(*settings);
    // The stored place is already applied by the constructor, before the window is opened.
    EXPECT_EQ(w->geometry(), QRect(40, 30, 700, 500));
    ASSERT_TRUE(w->openWindow());
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
    w->setGeometry(QRect(60, 50, 720, 520));
    ASSERT_TRUE(pumpUntil([&] { return w->geometry() == QRect(60, 50, 720, 520); }));
    // Quitting stores it too.
    w->requestQuit();
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
  }
  // A fresh object over the same file, so the comparison is with what quitting wrote, replacing
  // the place stored by the earlier close.
  auto settings = MakeIniHostSettings(path);
  const auto stored = settings->readBytes(kWindowSection, kWindowPlacementName);
  ASSERT_TRUE(stored);
  EXPECT_EQ(DecodeWindowPlacement(*stored), (WindowPlacement{QRect(60, 50, 720, 520), false}));
  // A place on no screen of this machine opens on the primary screen.
  SaveWindowPlacement(settings.get(), WindowPlacement{QRect(90000, 90000, 700, 500), false});
  auto w = makeWindow(*settings);
  // Taken from the real screens of the machine running the test, so the check is containment, not
  // fixed coordinates.
  const QRect work = ScreenLayout::current().primaryWorkArea;
  EXPECT_TRUE(work.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
}

// An argument that is not valid UTF-8 becomes an empty string instead of being dropped, so the
// later ones keep their positions. The bad samples are a stray 0xFF byte, an overlong form, an
// encoded surrogate and a sequence cut after its lead byte.
TEST(EntrypointArgs, EveryArgumentAfterTheProgramGoesToTheApplication) {
  std::string invalid = "bad\xff";
  std::string overlong = "\xc0\xaf";
  std::string surrogate = "\xed\xa0\x80";
  std::string cut = "\xd0";
  char prog[] = "quilvpn", a1[] = "one", a2[] = "two words", a3[] = "Привет", a4[] = "";
  struct Case {
    std::vector<char*> argv;
    std::vector<std::string> expected;
  } cases[] = {
      {{prog}, {}},
      {{prog, a1, a2}, {"one", "two words"}},
      {{prog, a3, invalid.data(), a4}, {"Привет", "", ""}},
      {{prog, overlong.data(), surrogate.data(), cut.data()}, {"", "", ""}},
  };
  for (auto& c : cases) {
    // These vectors have no closing null pointer as a real argv does, so the count alone must
    // bound the reading.
    EXPECT_EQ(CollectEntrypointArgs(static_cast<int>(c.argv.size()), c.argv.data()), c.expected);
  }
  EXPECT_TRUE(IsValidUtf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

TEST_F(MainWindowTest, ASecondStartShowsTheFirstWindowAndEndsWithZero) {
  test::qtApp();
  SingleInstance first;
  ASSERT_TRUE(first.acquire());
  QWidget window;
  bool activated = false;
  QObject::connect(&first, &SingleInstance::activateRequested, [&] {
    activated = true;
    window.show();
  });
  // -2 stands for "still running"; it is atomic because the other thread writes it while this one
  // polls.
  std::atomic<int> exitCode{-2};
  // Runs on its own thread because the call waits for the program to end, while this thread must
  // keep pumping events for the first instance to answer it.
  std::thread second([&] { exitCode = ql::test::runBuiltProgram("quilvpn", {"--ignored-by-the-second"}).exitCode; });
  ASSERT_TRUE(pumpUntil([&] { return exitCode != -2; }));
  second.join();
  EXPECT_EQ(exitCode, 0);
  // Waited for separately, since the second program may end before the first has handled its
  // request.
  EXPECT_TRUE(pumpUntil([&] { return activated; }));
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, ASecondStartHandsItsLinkToTheFirst) {
  test::qtApp();
  SingleInstance first;
  ASSERT_TRUE(first.acquire());
  bool activated = false;
  std::vector<QString> links;
  QObject::connect(&first, &SingleInstance::activateRequested, [&] { activated = true; });
  QObject::connect(&first, &SingleInstance::linkReceived, [&](const QString& l) { links.push_back(l); });
  std::atomic<int> exitCode{-2};
  std::thread second(
      [&] { exitCode = ql::test::runBuiltProgram("quilvpn", {"quilvpn://reset?token=a%2Fb"}).exitCode; });
  ASSERT_TRUE(pumpUntil([&] { return exitCode != -2; }));
  second.join();
  EXPECT_EQ(exitCode, 0);
  ASSERT_TRUE(pumpUntil([&] { return activated && !links.empty(); }));
  // The link arrives exactly as given: the escaped slash %2F is not decoded on the way.
  EXPECT_EQ(links, std::vector<QString>{QStringLiteral("quilvpn://reset?token=a%2Fb")});

  // What the socket takes: known lines only, a link per line, nothing
  // over the limit, nothing that is not UTF-8.
  links.clear();
  // Each row is raw bytes for one connection. A refused line does not spoil the rest: after the
  // oversized link, the next line is still delivered. "opening" shows that the command word must
  // match whole, not just by its beginning.
  const struct {
    QByteArray sent;
    std::vector<QString> received;
  } cases[] = {
      {"open quilvpn://confirm-email?token=1\nopen quilvpn://x\n", {"quilvpn://confirm-email?token=1", "quilvpn://x"}},
      {"open \n", {}},
      {"open \xff\xfe\n", {}},
      {"opening quilvpn://reset\n", {}},
      {"open " + QByteArray(SingleInstance::kMaxLinkBytes + 1, 'a') + "\nopen quilvpn://after\n", {}},
      {"open quilvpn://\xd1\x82\n", {QString::fromUtf8("quilvpn://\xd1\x82")}},
  };
  for (const auto& c : cases) {
    links.clear();
    QLocalSocket s;
    s.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write(c.sent);
    ASSERT_TRUE(s.waitForBytesWritten(2000));
    // The result is ignored on purpose: rows that expect no link meet the size condition at once,
    // so the wait lasts until the connection closes or 300 ms pass, leaving time for an unwanted
    // link to show up.
    pumpUntil([&] { return links.size() >= c.received.size() && s.state() != QLocalSocket::ConnectedState; },
              std::chrono::milliseconds(300));
    EXPECT_EQ(links, c.received) << c.sent.left(40).toStdString();
  }
  // A link with a line break is never sent.
  links.clear();
  // Sent as it is, the first link would split into two valid "open" lines and smuggle in the
  // second address. It is skipped, and the good link after it still goes out.
  ASSERT_TRUE(SingleInstance::activateRunning({"quilvpn://a\nopen quilvpn://b", "quilvpn://ok"}));
  ASSERT_TRUE(pumpUntil([&] { return !links.empty(); }));
  // The condition never holds, so this simply pumps for 100 ms to let a wrongly sent link arrive
  // before the comparison.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(links, std::vector<QString>{QStringLiteral("quilvpn://ok")});
}

TEST_F(MainWindowTest, ASocketLeftByADeadHostIsTakenOver) {
  // A socket file nobody serves, as a crashed host leaves it.
  const std::string path = SingleInstance::socketPath().toStdString();
  // Bound but never listening: closing the descriptor leaves the file on disk, and a connection to
  // it is refused.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));

  SingleInstance instance;
  EXPECT_TRUE(instance.acquire());
  SingleInstance second;
  // The takeover must leave a working guard: with the first instance now serving the path, another
  // one is turned away.
  EXPECT_FALSE(second.acquire());
}

TEST_F(MainWindowTest, AGuardThatCannotBeSetUpLetsTheHostRun) {
  // A private runtime folder whose socket name does not fit a socket
  // address: nothing can listen there, and nobody else can either. The host
  // must run (without the guard), not end as if another host answered.
  const std::string deep = home.tmp.file("runtime/" + std::string(120, 'r'));
  std::filesystem::create_directories(deep);
  std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  SingleInstance instance;
  EXPECT_TRUE(instance.acquire());
}

}  // namespace
}  // namespace ql::host
