// The real host program on a virtual X server: it shows its window, a second
// start hands over to it, and SIGTERM ends it through the quit path.
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/run_program.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;
using ql::test::VirtualDisplay;

class HostProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(display.name().empty()) << "Xvfb did not start"; }

  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", display.name()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"QUILVPN_LOG_DIR", home.tmp.file("log")},
            {"XDG_CONFIG_HOME", home.tmp.file("config")},
            {"XDG_RUNTIME_DIR", home.tmp.file("runtime")},
            {"XDG_STATE_HOME", home.tmp.file("state")},
            {"QUILVPN_HELPER_SOCKET", home.tmp.file("runtime/no-helper.sock")},
            // The X keyboard library trips the sanitizer's strict string
            // checks and keeps allocations to exit; our own code is checked
            // fully by the in-process tests.
            {"ASAN_OPTIONS", "detect_leaks=0:strict_string_checks=0"}};
  }

  // Window ids of visible top-level windows titled exactly "Quillon Link".
  std::vector<std::string> visibleWindows() {
    std::string out = home.tmp.file("xdotool.txt");
    HelperProcess x;
    if (!x.start({"search", "--onlyvisible", "--name", "^Quillon Link$"}, {{"DISPLAY", display.name()}}, out,
                 "/usr/bin/xdotool"))
      return {};
    x.waitForExit();
    return ql::test::windowIdsIn(test::readFile(out));
  }

  test::PrivateHome home;
  VirtualDisplay display;
};

TEST_F(HostProcessTest, ShowsItsWindowHandsOverToTheFirstAndQuitsOnSigterm) {
  // A sanitised Qt program on a machine busy with a whole parallel test run
  // can take far longer than usual to show its window or to end: the waits
  // below end as soon as their condition holds, with generous bounds.
  constexpr std::chrono::seconds kBusyLimit{120};
  HelperProcess first;
  ASSERT_TRUE(first.start({}, env(), home.tmp.file("first.txt"), "quilvpn"));
  ASSERT_TRUE(ql::test::Eventually([&] { return !visibleWindows().empty(); }, kBusyLimit))
      << test::readFile(home.tmp.file("first.txt"));

  HelperProcess second;
  ASSERT_TRUE(second.start({"quilvpn://ignored"}, env(), home.tmp.file("second.txt"), "quilvpn"));
  EXPECT_EQ(second.waitForExit(kBusyLimit), 0) << test::readFile(home.tmp.file("second.txt"));
  // Still one window, the first host's. The handed-over "activate" shows and
  // raises it again while this looks, and a search that meets a window going
  // away on the way answers short: the count holds once the host is done.
  std::size_t count = 0;
  EXPECT_TRUE(ql::test::Eventually(
      [&] {
        count = visibleWindows().size();
        return count == 1;
      },
      kBusyLimit))
      << count << " windows";

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(kBusyLimit), 0) << test::readFile(home.tmp.file("first.txt"));
  EXPECT_TRUE(visibleWindows().empty());
}

}  // namespace
}  // namespace ql::host
