// The tray on a real X display: a private Xvfb with trayer as the system
// tray, the tray_probe harness as the host, xwininfo to see what docked and
// xdotool for the clicks.
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;
using ql::test::Eventually;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

class TrayDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(trayer.start({"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32"},
                             {{"DISPLAY", display.name()}}, home.tmp.file("trayer.txt"), "/usr/bin/trayer"));
    ASSERT_TRUE(Eventually([&] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }))
        << test::readFile(home.tmp.file("trayer.txt"));
  }

  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", display.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            // No session bus: the icons must go to the X system tray, not
            // to a StatusNotifier host that some session may offer.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.tmp.file("no-bus")},
            {"QUILVPN_LOG_DIR", home.tmp.file("log")},
            {"XDG_CONFIG_HOME", home.tmp.file("config")},
            {"XDG_RUNTIME_DIR", home.tmp.file("runtime")},
            {"XDG_STATE_HOME", home.tmp.file("state")},
            // As for the host program: the X libraries trip the sanitizer's
            // strict string checks and keep allocations to exit.
            {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0"}};
  }

  std::string runTool(const std::string& program, const std::vector<std::string>& args) {
    const std::string out = home.tmp.file("tool.txt");
    HelperProcess p;
    if (!p.start(args, {{"DISPLAY", display.name()}}, out, program)) return {};
    p.waitForExit();
    return test::readFile(out);
  }
  std::string windowTree() { return runTool("/usr/bin/xwininfo", {"-root", "-tree"}); }
  // Moves the pointer to the middle of the box and clicks there.
  void clickAt(const Box& b, std::vector<std::string> click) {
    std::vector<std::string> args{"mousemove", "--sync", std::to_string(b.x + b.w / 2), std::to_string(b.y + b.h / 2),
                                  "click"};
    args.insert(args.end(), click.begin(), click.end());
    runTool("/usr/bin/xdotool", args);
  }

  // Windows of the probe that sit inside trayer's panel.
  int dockedIcons() {
    std::istringstream tree(windowTree());
    std::string line;
    int panelIndent = -1;
    int count = 0;
    while (std::getline(tree, line)) {
      const int indent = static_cast<int>(line.find_first_not_of(' '));
      if (panelIndent >= 0 && indent <= panelIndent) panelIndent = -1;
      if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
        panelIndent = indent;
      } else if (panelIndent >= 0 && line.find("(\"tray_probe\" ") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  std::string probeOutput() const { return test::readFile(home.tmp.file("probe.txt")); }
  bool probeSaid(const std::string& line) const {
    return ("\n" + probeOutput()).find("\n" + line + "\n") != std::string::npos;
  }
  // The "icon" lines, or the "item" lines of the menu shown last, by id.
  std::map<int, Box> boxes(const std::string& kind) const {
    std::string text = probeOutput();
    if (kind == "item") {
      const auto last = ("\n" + text).rfind("\nmenu\n");
      if (last == std::string::npos) return {};
      text = text.substr(last);
    }
    std::map<int, Box> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      int id = 0;
      Box b;
      if (words >> word >> id >> b.x >> b.y >> b.w >> b.h && word == kind) out[id] = b;
    }
    return out;
  }
  int menusShown() const {
    const std::string text = "\n" + probeOutput();
    int n = 0;
    for (auto at = text.find("\nmenu\n"); at != std::string::npos; at = text.find("\nmenu\n", at + 1)) ++n;
    return n;
  }

  test::PrivateHome home;
  ql::test::VirtualDisplay display;
  HelperProcess trayer;
};

TEST_F(TrayDesktopTest, TwoIconsDockPerAccountAndTheirMenusReachTheApplication) {
  HelperProcess probe;
  ASSERT_TRUE(probe.start({"3", test::artifactPath("tray-xvfb-three-accounts.png")}, env(), home.tmp.file("probe.txt"),
                          "tray_probe"));
  ASSERT_TRUE(Eventually([&] { return probeSaid("ready"); })) << probeOutput();
  EXPECT_EQ(dockedIcons(), 6) << windowTree();
  std::map<int, Box> icons = boxes("icon");
  std::vector<int> ids;
  for (const auto& [id, box] : icons) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 101, 102, 103}));

  // The VPN icon of account 2: its menu's connect item asks the application
  // to toggle that account's tunnel.
  clickAt(icons[2], {"3"});
  ASSERT_TRUE(Eventually([&] { return boxes("item").contains(1001); })) << probeOutput();
  EXPECT_FALSE(boxes("item").contains(1006));  // the VPN layout
  clickAt(boxes("item").at(1001), {"1"});
  EXPECT_TRUE(Eventually([&] { return probeSaid("call toggle {\"clientId\": \"c2\"}"); })) << probeOutput();

  // A double click on account 3's folder icon opens that account's folder
  // in the window, without a menu.
  clickAt(icons[103], {"--repeat", "2", "--delay", "80", "1"});
  EXPECT_TRUE(Eventually([&] { return probeSaid("call activateSlot {\"clientId\": \"c3\", \"target\": \"folder\"}"); }))
      << probeOutput();
  // No menu follows once the double-click time has passed.
  ASSERT_TRUE(Eventually([&] { return probeSaid("clicks settled"); })) << probeOutput();
  EXPECT_EQ(menusShown(), 1);

  // The quit item ends the host; its icons leave the tray.
  clickAt(icons[1], {"3"});
  ASSERT_TRUE(Eventually([&] { return menusShown() == 2 && boxes("item").contains(1003); })) << probeOutput();
  clickAt(boxes("item").at(1003), {"1"});
  EXPECT_EQ(probe.waitForExit(), 0) << probeOutput();
  EXPECT_TRUE(probeSaid("quit"));
  EXPECT_TRUE(Eventually([&] { return dockedIcons() == 0; })) << windowTree();
}

}  // namespace
}  // namespace ql::host
