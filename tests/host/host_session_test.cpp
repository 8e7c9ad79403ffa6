// A busy session on the real host program, scripted on a virtual X server the
// way a person drives it: the window widened from 480 to 1100 px in steps
// (bottom bar, rail, extended rail), the tabs switched, Settings opened and
// scrolled, the theme and the language changed back and forth, the floating
// VPN button switched on and off, connects that fail (no helper runs), a
// dialog opened and closed, links handed over by a second start. The host
// must live through all of it and end cleanly on SIGTERM; in the sanitiser
// build any memory fault on the way ends it with the sanitiser's report.
//
// Every step waits on what it causes: the window's new size, a changed
// picture, the setting in the preferences file, the floating button's window.
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/run_program.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;
using ql::test::VirtualDisplay;

// Sanitised Qt on a machine busy with a parallel test run: generous bounds,
// each wait ends as soon as its condition holds.
constexpr std::chrono::seconds kBusyLimit{120};
constexpr int kHeight = 720;

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }
  void TearDown() override {
    if (host.poll() == std::nullopt) {
      host.signal(SIGTERM);
      host.waitForExit(kBusyLimit);
    }
  }

  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", display.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HOME", home.tmp.file("home")},
            {"QUILVPN_LOG_DIR", home.tmp.file("log")},
            {"XDG_CONFIG_HOME", home.tmp.file("config")},
            {"XDG_DATA_HOME", home.tmp.file("data")},
            {"XDG_RUNTIME_DIR", home.tmp.file("runtime")},
            {"XDG_STATE_HOME", home.tmp.file("state")},
            // No session bus: the secure store keeps its private file, and no
            // keyring prompt opens on this display.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.tmp.file("no-bus")},
            // No helper answers: every connect fails.
            {"QUILVPN_HELPER_SOCKET", home.tmp.file("runtime/no-helper.sock")},
            // As in host_process_test.cpp: the X keyboard library trips the
            // strict string checks and keeps allocations to exit.
            {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0:abort_on_error=0"}};
  }

  std::string hostOutput() const { return test::readFile(home.tmp.file("host.txt")); }
  bool hostRuns() { return host.poll() == std::nullopt; }

  // Runs an X tool to its end; its output.
  std::string tool(const char* program, const std::vector<std::string>& args) {
    const std::string out = home.tmp.file("tool.txt");
    HelperProcess p;
    if (!p.start(args, {{"DISPLAY", display.name()}}, out, program)) return {};
    p.waitForExit(kBusyLimit);
    return test::readFile(out);
  }
  std::string xdotool(const std::vector<std::string>& args) { return tool("/usr/bin/xdotool", args); }

  // Visible top-level windows titled exactly `title`, one id a line.
  std::vector<std::string> windows(const std::string& title) {
    return ql::test::windowIdsIn(xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}));
  }

  std::pair<int, int> size() {
    const std::string g = xdotool({"getwindowgeometry", "--shell", window});
    const auto number = [&](const char* key) {
      const std::size_t at = g.find(key);
      return at == std::string::npos ? -1 : std::atoi(g.c_str() + at + std::strlen(key));
    };
    return {number("WIDTH="), number("HEIGHT=")};
  }

  // The window's picture as raw pixels.
  std::string picture() {
    const std::string file = home.tmp.file("shot.ppm");
    std::filesystem::remove(file);
    tool("/usr/bin/import", {"-window", window, "ppm:" + file});
    return test::readFile(file);
  }

  // Waits until the window shows something else than `before`.
  ::testing::AssertionResult pictureChanges(const std::string& before, const char* what) {
    std::string now;
    if (ql::test::Eventually(
            [&] {
              now = picture();
              return !hostRuns() || (!now.empty() && now != before);
            },
            kBusyLimit) &&
        hostRuns())
      return ::testing::AssertionSuccess();
    // What it showed instead, for a look by eye.
    tool("/usr/bin/import", {"-window", window, test::artifactPath("host-session-stuck.png")});
    return ::testing::AssertionFailure() << what << ": the window did not change\n" << hostOutput();
  }

  // Waits until the window shows the same picture twice, a moment apart:
  // what a click started (a sheet sliding in) has come to rest. A click on
  // a sheet still on its way lands on whatever is under it.
  ::testing::AssertionResult settles(const char* what) {
    std::string last = picture();
    if (ql::test::Eventually(
            [&] {
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              const std::string now = picture();
              const bool same = !now.empty() && now == last;
              last = now;
              return !hostRuns() || same;
            },
            kBusyLimit) &&
        hostRuns())
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": the window never came to rest\n" << hostOutput();
  }

  ::testing::AssertionResult resize(int width) {
    // Asked again until it holds: the host places its window once it is
    // shown, which on a busy machine can come after the first ask.
    std::pair<int, int> last;
    std::string answer;
    if (ql::test::Eventually(
            [&] {
              last = size();
              if (!hostRuns() || last == std::pair{width, kHeight}) return true;
              answer = xdotool({"windowsize", window, std::to_string(width), std::to_string(kHeight)});
              return false;
            },
            kBusyLimit) &&
        hostRuns())
      return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& id : windows("Quillon Link")) all += id + " ";
    return ::testing::AssertionFailure() << "not resized to " << width << ": window " << window << " is " << last.first
                                         << "x" << last.second << "; windows titled so: " << all
                                         << "; geometry: " << xdotool({"getwindowgeometry", window})
                                         << "; windowsize said: " << answer << "\n"
                                         << hostOutput();
  }

  // A click at a point of the window (its own coordinates), then a wait
  // until the picture changes.
  ::testing::AssertionResult click(int x, int y, const char* what) {
    const std::string before = picture();
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    return pictureChanges(before, what);
  }

  ::testing::AssertionResult key(const char* name, const char* what) {
    const std::string before = picture();
    xdotool({"key", "--window", window, name});
    return pictureChanges(before, what);
  }

  std::string prefs() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.tmp.file("data"))) {
      if (e.path().filename() == "prefs.json") return test::readFile(e.path().string());
    }
    return {};
  }

  // Waits until the preferences file holds `text` (a setting's key and value
  // as the file writes them).
  ::testing::AssertionResult prefsHold(const std::string& text) {
    if (ql::test::Eventually([&] { return !hostRuns() || prefs().find(text) != std::string::npos; }, kBusyLimit) &&
        hostRuns())
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the preferences never held " << text << "\n"
                                         << prefs() << "\n"
                                         << hostOutput();
  }

  // A second start of the program with a link: it hands over and ends.
  ::testing::AssertionResult handOver(const std::string& link) {
    HelperProcess second;
    if (!second.start({link}, env(), home.tmp.file("second.txt"), "quilvpn"))
      return ::testing::AssertionFailure() << "no second start";
    const int code = second.waitForExit(kBusyLimit);
    if (code == 0 && hostRuns()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hand-over: " << code << "\n"
                                         << test::readFile(home.tmp.file("second.txt")) << hostOutput();
  }

  // Where tab `index` sits at a window width (the shell's layouts:
  // bottom bar under 720, rail from 720, extended rail from 1100; the rail's
  // items are centred vertically).
  static std::pair<int, int> tabPoint(int width, int index) {
    constexpr int kTabs = 7;
    if (width < 720) return {static_cast<int>((index + 0.5) * width / kTabs), kHeight - 40};
    if (width < 1100) {
      const int top = (kHeight - (kTabs * 68 + (kTabs - 1) * 12)) / 2;
      return {44, top + index * 80 + 34};
    }
    const int top = (kHeight - (kTabs * 52 + (kTabs - 1) * 4)) / 2;
    return {116, top + index * 56 + 26};
  }
  ::testing::AssertionResult tab(int width, int index, const char* what) {
    const auto [x, y] = tabPoint(width, index);
    return click(x, y, what);
  }

  test::PrivateHome home;
  VirtualDisplay display;
  HelperProcess host;
  std::string window;
};

TEST_F(HostSessionTest, LivesThroughABusySessionAndQuitsCleanly) {
  // A returning user: the data notice seen, one server (nothing listens at
  // its address) chosen.
  std::filesystem::create_directories(home.tmp.file("home"));
  std::filesystem::create_directories(home.tmp.file("data/quilvpn"));
  test::writeFile(home.tmp.file("data/quilvpn/prefs.json"),
                  R"({"quilvpn.app.data_notice_seen.v1": true,
 "quilvpn.routing.default_server.v1": "exit",
 "quilvpn.servers.v1": "[{\"runtimeType\":\"vless\",\"id\":\"exit\",\"name\":\"Exit\",\"address\":\"127.0.0.1\",\"port\":9,\"uuid\":\"u\"}]"})");
  ASSERT_TRUE(host.start({}, env(), home.tmp.file("host.txt"), "quilvpn"));
  ASSERT_TRUE(ql::test::Eventually(
      [&] {
        const std::vector<std::string> ids = windows("Quillon Link");
        if (!ids.empty()) window = ids.front();
        return !hostRuns() || !window.empty();
      },
      kBusyLimit))
      << hostOutput();
  ASSERT_TRUE(hostRuns()) << hostOutput();

  // The window from narrow to wide in steps: bottom bar, rail, extended
  // rail, with another tab chosen at each width.
  const int widths[] = {480, 560, 640, 719, 720, 820, 940, 1099, 1100};
  const int tabs[] = {6, 0, 4, 1, 6, 2, 4, 0, 6};  // never the one shown
  for (std::size_t i = 0; i < std::size(widths); ++i) {
    SCOPED_TRACE(widths[i]);
    ASSERT_TRUE(resize(widths[i]));
    ASSERT_TRUE(tab(widths[i], tabs[i], "a tab"));
  }
  // On Settings (1100 px wide): scrolled down and back up.
  const std::string top = picture();
  xdotool({"mousemove", "--window", window, "600", "400", "click", "--repeat", "6", "5"});
  ASSERT_TRUE(pictureChanges(top, "scrolled down"));
  const std::string down = picture();
  xdotool({"click", "--repeat", "12", "4"});
  ASSERT_TRUE(pictureChanges(down, "scrolled up"));

  // The floating VPN button on and off, twice.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(click(988, 491, "floating button on"));
    ASSERT_TRUE(prefsHold("\"quilvpn.app.floating_button.v1\": true"));
    ASSERT_TRUE(ql::test::Eventually([&] { return !hostRuns() || !windows("QuilVPN").empty(); }, kBusyLimit))
        << hostOutput();
    ASSERT_TRUE(click(988, 491, "floating button off"));
    ASSERT_TRUE(prefsHold("\"quilvpn.app.floating_button.v1\": false"));
    ASSERT_TRUE(ql::test::Eventually([&] { return !hostRuns() || windows("QuilVPN").empty(); }, kBusyLimit))
        << hostOutput();
  }

  // A second account slot from the account menu.
  ASSERT_TRUE(click(1068, 28, "the account menu"));
  ASSERT_TRUE(settles("the account menu"));
  ASSERT_TRUE(click(900, 83, "add an account"));
  ASSERT_TRUE(ql::test::Eventually(
      [&] {
        const std::string p = prefs();
        const std::size_t list = p.find("quilvpn.accounts.list.v1");
        return !hostRuns() ||
               (list != std::string::npos && p.find("client_id", p.find("client_id", list) + 1) != std::string::npos);
      },
      kBusyLimit))
      << prefs();

  // Theme and language back and forth from their sheets (the rows and the
  // choices keep their places in every language at this size).
  struct Choice {
    int rowY;
    int choiceY;
    const char* stored;
  };
  const Choice choices[] = {
      {162, 664, "\"quilvpn.app.theme_mode.v1\": \"dark\""},  {105, 412, "\"quilvpn.app.locale.v1\": \"ru\""},
      {162, 600, "\"quilvpn.app.theme_mode.v1\": \"light\""}, {105, 348, "\"quilvpn.app.locale.v1\": \"en\""},
      {162, 664, "\"quilvpn.app.theme_mode.v1\": \"dark\""},  {105, 412, "\"quilvpn.app.locale.v1\": \"ru\""},
      {162, 600, "\"quilvpn.app.theme_mode.v1\": \"light\""}, {105, 348, "\"quilvpn.app.locale.v1\": \"en\""},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(click(600, c.rowY, "a sheet opens"));
    ASSERT_TRUE(settles("the sheet"));
    ASSERT_TRUE(click(280, c.choiceY, "a choice"));
    ASSERT_TRUE(prefsHold(c.stored));
  }

  // Links handed over by second starts: each opens its screen.
  for (const char* link : {"quilvpn://confirm-email?token=abc", "quilvpn://reset?token=def"}) {
    const std::string before = picture();
    ASSERT_TRUE(handOver(link));
    ASSERT_TRUE(pictureChanges(before, link));
  }

  // Home, and connects that fail: no helper answers.
  ASSERT_TRUE(tab(1100, 1, "home"));
  ASSERT_TRUE(click(666, 430, "connect"));
  for (int attempt = 0; attempt < 2; ++attempt) ASSERT_TRUE(click(666, 468, "connect again"));

  // Narrow again and wide again, quickly, then Settings and a scroll.
  for (int width : {480, 1100, 600, 1100}) ASSERT_TRUE(resize(width));
  ASSERT_TRUE(tab(1100, 6, "settings"));
  const std::string settingsTop = picture();
  xdotool({"mousemove", "--window", window, "600", "400", "click", "--repeat", "6", "5"});
  ASSERT_TRUE(pictureChanges(settingsTop, "scrolled down"));

  // The end state, for a look by eye.
  tool("/usr/bin/import", {"-window", window, test::artifactPath("host-session-end.png")});

  host.signal(SIGTERM);
  const int code = host.waitForExit(kBusyLimit);
  const std::string output = hostOutput();
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

}  // namespace
}  // namespace ql::host
