// The floating VPN buttons on a real X display: a private Xvfb, the
// overlay_probe harness as the host, xdotool for the pointer.
#include "host/host_settings.h"
#include "host/overlay_placement.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/host/virtual_display.h"
#include "tests/support/eventually.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;
using ql::test::Eventually;

class FloatingDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", display.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.tmp.file("no-bus")},
            {"QUILVPN_LOG_DIR", home.tmp.file("log")},
            {"XDG_CONFIG_HOME", home.tmp.file("config")},
            {"XDG_RUNTIME_DIR", home.tmp.file("runtime")},
            {"XDG_STATE_HOME", home.tmp.file("state")},
            // As for the host program: the X libraries trip the sanitizer's
            // strict string checks and keep allocations to exit.
            {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0"}};
  }

  void startProbe(int accounts) {
    ASSERT_TRUE(
        probe.start({std::to_string(accounts), commands()}, env(), home.tmp.file("probe.txt"), "overlay_probe"));
    ASSERT_TRUE(Eventually([&] { return said("ready"); })) << output();
  }
  std::string commands() const { return home.tmp.file("commands.txt"); }
  void command(const std::string& line) { std::ofstream(commands(), std::ios::app) << line << "\n"; }

  std::string output() const { return test::readFile(home.tmp.file("probe.txt")); }
  bool said(const std::string& line) const { return ("\n" + output()).find("\n" + line + "\n") != std::string::npos; }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("call ")) out.push_back(line.substr(5));
    }
    return out;
  }
  // The last place reported for each button.
  std::map<std::string, QRect> buttons() const {
    std::map<std::string, QRect> out;
    std::istringstream in(output());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word, id;
      int x, y, w, h;
      if (words >> word >> id >> x >> y >> w >> h && word == "button") out[id] = QRect(x, y, w, h);
    }
    return out;
  }
  // The items of the menu shown last.
  std::map<int, QRect> items() const {
    std::string text = "\n" + output();
    const auto last = text.rfind("\nmenu\n");
    if (last == std::string::npos) return {};
    std::map<int, QRect> out;
    std::istringstream in(text.substr(last));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      int id, x, y, w, h;
      if (words >> word >> id >> x >> y >> w >> h && word == "item") out[id] = QRect(x, y, w, h);
    }
    return out;
  }
  int menusShown() const {
    const std::string text = "\n" + output();
    int n = 0;
    for (auto at = text.find("\nmenu\n"); at != std::string::npos; at = text.find("\nmenu\n", at + 1)) ++n;
    return n;
  }

  void xdotool(std::vector<std::string> args) {
    HelperProcess p;
    ASSERT_TRUE(p.start(args, {{"DISPLAY", display.name()}}, home.tmp.file("xdotool.txt"), "/usr/bin/xdotool"));
    ASSERT_EQ(p.waitForExit(), 0) << test::readFile(home.tmp.file("xdotool.txt"));
  }
  // xdotool's words for moving the pointer to p and waiting until it is
  // there (--sync waits for a move, so no move is asked for when the
  // pointer is there already).
  std::vector<std::string> moveTo(QPoint p) {
    if (pointer_ == p) return {};
    pointer_ = p;
    return {"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())};
  }
  // Presses the left button in the middle of the box, moves the pointer by
  // (dx, dy) and lets go.
  void pressMoveRelease(const QRect& box, int dx, int dy) {
    std::vector<std::string> args = moveTo(box.center());
    args.insert(args.end(), {"mousedown", "1"});
    const auto move = moveTo(box.center() + QPoint(dx, dy));
    args.insert(args.end(), move.begin(), move.end());
    args.insert(args.end(), {"mouseup", "1"});
    xdotool(args);
  }

  // The screen under the buttons, as the probe grabbed it.
  QImage grab(const std::string& name) {
    const std::string path = home.tmp.file(name);
    command("grab " + path);
    EXPECT_TRUE(Eventually([&] { return said("grabbed " + path); })) << output();
    QImage img(QString::fromStdString(path));
    // Three times larger without smoothing, for a person to look at.
    img.scaled(img.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString(test::artifactPath(name)));
    return img;
  }

  test::PrivateHome home;
  test::VirtualDisplay display;
  HelperProcess probe;
  std::optional<QPoint> pointer_;
};

TEST_F(FloatingDesktopTest, TapsDragsAndHoldsReachTheApplication) {
  startProbe(2);
  auto at = buttons();
  // Stacked upward from the bottom right corner of the 1920×1080 screen.
  EXPECT_EQ(at["c1"], QRect(1920 - 24 - 52, 1080 - 120 - 52, 52, 52));
  EXPECT_EQ(at["c2"], QRect(1920 - 24 - 52, 1080 - 120 - 52 - 62, 52, 52));

  struct Case {
    const char* what;
    std::string button;
    int dx, dy;
    bool drag;
  } cases[] = {
      {"a click", "c1", 0, 0, false},
      {"6 px is still a tap", "c1", 6, 0, false},
      {"7 px drags", "c1", 7, 0, true},
      {"4 and 5 px apart are 6.4 px: a drag", "c2", -4, -5, true},
  };
  std::size_t expectedCalls = 0;
  for (const auto& c : cases) {
    const QRect before = buttons()[c.button];
    pressMoveRelease(before, c.dx, c.dy);
    if (c.drag) {
      const QRect after = before.translated(c.dx, c.dy);
      ASSERT_TRUE(Eventually([&] { return buttons()[c.button] == after; })) << c.what << "\n" << output();
      // The place is saved for the account as soon as the button is let go.
      EXPECT_TRUE(Eventually([&] {
        return LoadOverlayPosition(MakeIniHostSettings(home.tmp.file("config/QuilVPN/host.ini")).get(), "vpn_",
                                   c.button) == after.topLeft();
      })) << c.what;
    } else {
      ++expectedCalls;
      ASSERT_TRUE(Eventually([&] { return calls().size() == expectedCalls; })) << c.what << "\n" << output();
      EXPECT_EQ(calls().back(), "toggle {\"clientId\": \"" + c.button + "\"}") << c.what;
      EXPECT_EQ(buttons()[c.button], before) << c.what;
    }
  }
  EXPECT_EQ(calls().size(), expectedCalls) << output();

  // Held without moving: the menu opens while the button is down, and
  // letting go sends nothing.
  std::vector<std::string> hold = moveTo(buttons()["c1"].center());
  hold.insert(hold.end(), {"mousedown", "1"});
  xdotool(hold);
  ASSERT_TRUE(Eventually([&] { return menusShown() == 1 && items().contains(2002); })) << output();
  xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(calls().size(), expectedCalls) << output();
  // Its items act for that button's account.
  std::vector<std::string> pick = moveTo(items().at(2002).center());
  pick.insert(pick.end(), {"click", "1"});
  xdotool(pick);
  ASSERT_TRUE(Eventually([&] { return calls().size() == expectedCalls + 1; })) << output();
  EXPECT_EQ(calls().back(), "changeServer {\"clientId\": \"c1\"}");

  // The same accounts again leave the dragged buttons where they are; a new
  // set puts them at their saved places and the new one in the column.
  const auto dragged = buttons();
  command("overlay 2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(buttons(), dragged);
  command("overlay 3");
  ASSERT_TRUE(Eventually([&] { return buttons().contains("c3"); })) << output();
  EXPECT_TRUE(Eventually([&] { return buttons()["c1"] == dragged.at("c1") && buttons()["c2"] == dragged.at("c2"); }))
      << output();
  EXPECT_EQ(buttons()["c3"], QRect(1920 - 24 - 52, 1080 - 120 - 52 - 2 * 62, 52, 52));
  command("quit");
  EXPECT_EQ(probe.waitForExit(), 0) << output();
}

TEST_F(FloatingDesktopTest, TheStateWordRecoloursTheOwnersButton) {
  startProbe(2);
  const auto at = buttons();
  // A point of the disc left of the shield, in the grab of both buttons
  // (account 2's above account 1's).
  const QRect area = at.at("c1").united(at.at("c2"));
  auto fillOf = [&](const QImage& img, const std::string& id) {
    const QPoint p = at.at(id).topLeft() - area.topLeft() + QPoint(8, 26);
    return img.pixelColor(p);
  };
  struct Case {
    const char* word;
    QColor owner;
  } cases[] = {
      {"disconnected", QColor(30, 136, 229)},
      {"connecting", QColor(240, 150, 40)},
      {"connected", QColor(22, 199, 133)},
      {"error", QColor(30, 136, 229)},
  };
  for (const auto& c : cases) {
    command(std::string("status ") + c.word);
    QImage img;
    EXPECT_TRUE(Eventually([&] {
      img = grab(std::string("floating-xvfb-") + c.word + ".png");
      return fillOf(img, "c1") == c.owner;
    })) << c.word
        << " " << fillOf(img, "c1").name().toStdString();
    // Account 2 does not own the tunnel: it stays blue.
    EXPECT_EQ(fillOf(img, "c2"), QColor(30, 136, 229)) << c.word;
  }
  command("quit");
  EXPECT_EQ(probe.waitForExit(), 0) << output();
}

}  // namespace
}  // namespace ql::host
