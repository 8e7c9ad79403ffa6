// The logind launcher against stand-in loginctl and runuser programs: which
// session it picks, and exactly how it starts runuser.
#include "platform/linux/logind_session_launcher.h"

#include "tests/helper_service/temp_dir.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::platform {
namespace {

void writeScript(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
  ::chmod(path.c_str(), 0755);
}

// Stand-in loginctl: prints the seat's active session and that session's
// properties, and fails on anything else it is asked.
std::string fakeLoginctl(const std::string& activeSession, const std::string& sessionProperties) {
  return "#!/bin/sh\n"
         "if [ \"$1 $2 $3 $4\" = 'show-seat seat0 --property=ActiveSession --value' ]; then printf '%s\\n' '" +
         activeSession +
         "'; exit 0; fi\n"
         "if [ \"$1 $2\" = 'show-session " +
         activeSession + "' ]; then printf '" + sessionProperties +
         "'; exit 0; fi\n"
         "exit 1\n";
}

class LogindLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    std::filesystem::create_directories(tmp.file("quillon link"));
    program = tmp.file("quillon link") + "/quilvpn";
    record = tmp.file("runuser-record");
    options.loginctl = tmp.file("loginctl");
    options.runuser = tmp.file("runuser");
    // Records its arguments, working folder and environment, whole.
    writeScript(options.runuser,
                "#!/bin/sh\n{ for a in \"$@\"; do echo \"arg:$a\"; done; echo \"cwd:$(pwd)\"; env; } > '" + record +
                    ".part'\nmv '" + record + ".part' '" + record + "'\n");
  }

  ql::helper::test::TempDir tmp;
  std::string program, record;
  LogindSessionLauncher::Options options;
};

TEST_F(LogindLauncherTest, StartsTheProgramAsTheConsoleUserWithTheirEnvironment) {
  writeScript(options.loginctl, fakeLoginctl("c7", "Name=alice\\nUid=1000\\nClass=user\\nType=x11\\nDisplay=:0\\n"));
  ::setenv("QL_LAUNCHER_CALLER_ONLY", "1", 1);
  LogindSessionLauncher launcher(options);
  EXPECT_TRUE(launcher.LaunchInUserSession(program));
  ::unsetenv("QL_LAUNCHER_CALLER_ONLY");
  ASSERT_TRUE(ql::test::Eventually([&] { return std::filesystem::exists(record); }));
  auto got = ql::helper::test::splitLines(ql::helper::test::readFile(record));
  ASSERT_GE(got.size(), 5u);
  // One argument vector, the path with its space kept as one argument.
  EXPECT_EQ(
      std::vector<std::string>(got.begin(), got.begin() + 5),
      (std::vector<std::string>{"arg:-u", "arg:alice", "arg:--", "arg:" + program, "cwd:" + tmp.file("quillon link")}));
  auto has = [&](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
  EXPECT_TRUE(has("XDG_RUNTIME_DIR=/run/user/1000"));
  EXPECT_TRUE(has("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
  EXPECT_TRUE(has("DISPLAY=:0"));
  EXPECT_TRUE(has("XDG_SESSION_ID=c7"));
  EXPECT_FALSE(has("QL_LAUNCHER_CALLER_ONLY=1")) << "the caller's environment is not handed on";
}

TEST_F(LogindLauncherTest, NobodyToStartItForIsAFailure) {
  struct Case {
    const char* name;
    std::string loginctl;  // script text; empty: no such program
  } cases[] = {
      {"no active session on the seat", fakeLoginctl("", "")},
      {"a greeter's session", fakeLoginctl("c1", "Name=lightdm\\nUid=113\\nClass=greeter\\n")},
      {"a session without a user name", fakeLoginctl("c2", "Uid=1000\\nClass=user\\n")},
      {"a malformed user id", fakeLoginctl("c3", "Name=bob\\nUid=10x\\nClass=user\\n")},
      {"logind unreachable", "#!/bin/sh\necho 'Failed to connect to bus' >&2\nexit 1\n"},
      {"no loginctl", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(options.loginctl);
    if (!c.loginctl.empty()) writeScript(options.loginctl, c.loginctl);
    LogindSessionLauncher launcher(options);
    EXPECT_FALSE(launcher.LaunchInUserSession(program));
  }
  // A good session but no runuser to start the program with.
  writeScript(options.loginctl, fakeLoginctl("c4", "Name=alice\\nUid=1000\\nClass=user\\n"));
  options.runuser = tmp.file("no-runuser");
  EXPECT_FALSE(LogindSessionLauncher(options).LaunchInUserSession(program));
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(GetParentDirTest, FolderOfAPath) {
  EXPECT_EQ(GetParentDir("/opt/quillon link/quilvpn"), "/opt/quillon link");
  EXPECT_EQ(GetParentDir("/quilvpn"), "/");
  EXPECT_EQ(GetParentDir("quilvpn"), ".");
}

}  // namespace
}  // namespace ql::platform
