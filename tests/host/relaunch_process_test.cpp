// A real relaunch through the host's hook: the first host restarts itself
// (no restart in the last 30 minutes), lets its single-instance guard go,
// starts the program anew and quits through its teardown with exit code 0;
// the new host takes the guard and, finding the fresh stamp, does not
// restart again. Both are the real host around a stand-in application root
// (tests/tools/relaunch_host).
#include "tests/helper_service/helper_process.h"
#include "tests/host/host_test_support.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace ql::host {
namespace {

using ql::helper::test::HelperProcess;

struct Event {
  std::string what;
  pid_t pid;
  std::string detail;
};

std::vector<Event> readEvents(const std::string& path) {
  std::vector<Event> out;
  std::istringstream in(test::readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    Event e{};
    l >> e.what >> e.pid >> e.detail;
    out.push_back(e);
  }
  return out;
}

// The new host is started by the first one, not by the test: as the nearest
// living ancestor (a subreaper) the test inherits it, can reap it and is
// sure to end it.
class Orphans {
 public:
  Orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Orphans() {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  std::vector<pid_t> pids;
};

TEST(RelaunchProcess, RestartStartsANewHostAndTheOldQuitsThroughItsTeardown) {
  Orphans orphans;
  test::TempDir tmp;
  for (const char* sub : {"data", "runtime", "config", "state", "log"}) {
    std::filesystem::create_directories(tmp.file(sub));
  }
  std::filesystem::permissions(tmp.file("runtime"), std::filesystem::perms::owner_all);
  const std::string events = tmp.file("events.txt");
  const std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"},
                                                  {"XDG_DATA_HOME", tmp.file("data")},
                                                  {"XDG_RUNTIME_DIR", tmp.file("runtime")},
                                                  {"XDG_CONFIG_HOME", tmp.file("config")},
                                                  {"XDG_STATE_HOME", tmp.file("state")},
                                                  {"QUILVPN_LOG_DIR", tmp.file("log")},
                                                  {"QUILVPN_HELPER_SOCKET", tmp.file("runtime/no-helper.sock")},
                                                  {"QL_RELAUNCH_EVENTS", events},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}};

  HelperProcess first;
  ASSERT_TRUE(first.start({}, env, tmp.file("first.txt"), "relaunch_host"));
  const pid_t firstPid = first.pid();
  EXPECT_EQ(first.waitForExit(), 0) << test::readFile(tmp.file("first.txt"));

  pid_t secondPid = 0;
  ASSERT_TRUE(ql::test::Eventually([&] {
    for (const auto& e : readEvents(events)) {
      if (e.what == "restart" && e.pid != firstPid) secondPid = e.pid;
    }
    return secondPid != 0;
  })) << test::readFile(events)
      << test::readFile(tmp.file("first.txt"));
  orphans.pids.push_back(secondPid);

  std::vector<std::string> firstSaw, secondSaw;
  for (const auto& e : readEvents(events)) {
    (e.pid == firstPid ? firstSaw : secondSaw).push_back(e.what + (e.detail.empty() ? "" : " " + e.detail));
  }
  EXPECT_EQ(firstSaw, (std::vector<std::string>{"start", "restart true", "teardown"})) << test::readFile(events);
  // The stamp the first one wrote holds the second one back.
  EXPECT_EQ(secondSaw, (std::vector<std::string>{"start", "restart false"})) << test::readFile(events);
  const std::string log = test::readFile(tmp.file("data/quilvpn/ui-errors.log"));
  EXPECT_NE(log.find("Автоперезапуск приложения: relaunch test\nгде: AppRestarter.restart\n"), std::string::npos)
      << log;
  EXPECT_TRUE(std::filesystem::exists(tmp.file("data/quilvpn/.last-auto-restart")));

  // The second host holds the guard: a third start hands over to it and
  // ends without building an application.
  HelperProcess third;
  ASSERT_TRUE(third.start({}, env, tmp.file("third.txt"), "relaunch_host"));
  EXPECT_EQ(third.waitForExit(), 0) << test::readFile(tmp.file("third.txt"));
  EXPECT_EQ(readEvents(events).size(), 5u) << test::readFile(events);

  ::kill(secondPid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(secondPid, &status, 0), secondPid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  orphans.pids.clear();
  EXPECT_EQ(readEvents(events).back().what, "teardown");
}

}  // namespace
}  // namespace ql::host
