#include "helper_service/control/control_socket.h"

#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

using test::TempDir;

// The process's file mode mask as the kernel reports it (reading it through
// umask() would change it).
std::string currentUmask() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Umask:")) return line;
  return {};
}

std::string ownGroupName() {
  group* g = ::getgrgid(::getegid());
  return g != nullptr ? std::string(g->gr_name) : std::string();
}

// The socket file is for the service's account and the access group only,
// whatever mask the service was started with.
TEST(ControlSocket, SocketFileModeFollowsTheAccessGroup) {
  struct Case {
    const char* name;
    std::string group;
    mode_t mode;
    bool groupIsOwn;
  } cases[] = {
      {"no access group", "", 0600, false},
      {"access group missing", "quilvpn-no-such-group", 0600, false},
      {"access group present", ownGroupName(), 0660, true},
  };
  const mode_t oldMask = ::umask(0);
  for (const auto& c : cases) {
    TempDir dir;
    ControlSocket socket;
    const std::string path = dir.file("helper.sock");
    ASSERT_EQ(socket.Listen(path, c.group).error(), "") << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    if (c.groupIsOwn) {
      EXPECT_EQ(st.st_gid, ::getegid()) << c.name;
    }
  }
  ::umask(oldMask);
}

// Other threads of the service create files and folders while the socket
// is set up (the boot thread may be starting the engines): setting it up
// must not change the process-wide file mode mask under them.
TEST(ControlSocket, ListeningLeavesTheProcessMaskAlone) {
  TempDir dir;
  const std::string before = currentUmask();
  ASSERT_FALSE(before.empty());
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
  std::thread watcher([&] {
    while (!done.load())
      if (currentUmask() != before) ++changed;
  });
  const std::string path = dir.file("helper.sock");
  for (int i = 0; i < 2000 && changed.load() == 0; ++i) {
    ControlSocket socket;
    ASSERT_EQ(socket.Listen(path, "").error(), "");
  }
  done = true;
  watcher.join();
  EXPECT_EQ(changed.load(), 0);
}

}  // namespace
}  // namespace ql::helper
