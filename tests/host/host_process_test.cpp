// The real host program on a virtual X server: it shows its window, a second
// start hands over to it, and SIGTERM ends it through the quit path.
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;

// Xvfb on a display number of its own choosing (-displayfd), so parallel
// tests never meet.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr};
    int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    std::string num;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    if (!num.empty()) display_ = ":" + num;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st;
      ::waitpid(pid_, &st, 0);
    }
  }
  const std::string& name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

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
  std::string visibleWindows() {
    std::string out = home.tmp.file("xdotool.txt");
    HelperProcess x;
    if (!x.start({"search", "--onlyvisible", "--name", "^Quillon Link$"}, {{"DISPLAY", display.name()}}, out,
                 "/usr/bin/xdotool"))
      return {};
    x.waitForExit();
    return test::readFile(out);
  }

  test::PrivateHome home;
  VirtualDisplay display;
};

TEST_F(HostProcessTest, ShowsItsWindowHandsOverToTheFirstAndQuitsOnSigterm) {
  HelperProcess first;
  ASSERT_TRUE(first.start({}, env(), home.tmp.file("first.txt"), "quilvpn"));
  ASSERT_TRUE(ql::test::Eventually([&] { return !visibleWindows().empty(); }))
      << test::readFile(home.tmp.file("first.txt"));

  HelperProcess second;
  ASSERT_TRUE(second.start({"quilvpn://ignored"}, env(), home.tmp.file("second.txt"), "quilvpn"));
  EXPECT_EQ(second.waitForExit(), 0) << test::readFile(home.tmp.file("second.txt"));
  // Still one window, the first host's.
  std::string ids = visibleWindows();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 1) << ids;

  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(), 0) << test::readFile(home.tmp.file("first.txt"));
  EXPECT_TRUE(visibleWindows().empty());
}

}  // namespace
}  // namespace ql::host
