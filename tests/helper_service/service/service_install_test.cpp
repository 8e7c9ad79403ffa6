/*
 * Checks the systemd unit text built for a program path, and the install and uninstall commands
 * that use it, without reaching the machine's own systemd. The fixture points the context at a
 * temporary root and replaces systemctl and the message output with lambdas that record what they
 * are given. A test lays out the folders it needs, runs a command, then compares the exit code,
 * the files under the root and the order of the recorded calls.
 */
#include "helper_service/service/service_install.h"

#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace ql::helper {
namespace {

using test::readFile;
using test::TempDir;

TEST(ServiceInstall, UnitFile) {
  EXPECT_EQ(BuildServiceUnit("/usr/lib/quilvpn/quilvpn_helper"),
            "[Unit]\n"
            "Description=Quillon Link Helper\n"
            "After=network.target\n"
            "StartLimitIntervalSec=0\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"/usr/lib/quilvpn/quilvpn_helper\"\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// systemd expands % specifiers in ExecStart, so a literal percent sign is doubled: /opt/100%/
// becomes /opt/100%%/. Quotes and backslashes get a backslash, while a space needs only the
// surrounding quotes.
TEST(ServiceInstall, ExecutablePathIsQuotedForSystemd) {
  struct Case {
    const char* path;
    const char* execStart;
  } cases[] = {
      {"/opt/Quillon Link/quilvpn_helper", "ExecStart=\"/opt/Quillon Link/quilvpn_helper\"\n"},
      {"/opt/100%/quilvpn_helper", "ExecStart=\"/opt/100%%/quilvpn_helper\"\n"},
      {"/opt/a\"b\\c/quilvpn_helper", "ExecStart=\"/opt/a\\\"b\\\\c/quilvpn_helper\"\n"},
  };
  for (const auto& c : cases) {
    std::string unit = BuildServiceUnit(c.path);
    // The line feed at the end of each expectation also pins where the line ends, so anything
    // after the closing quote would fail.
    EXPECT_NE(unit.find(c.execStart), std::string::npos) << unit;
  }
  // A line break would start a new unit directive: refused.
  EXPECT_EQ(BuildServiceUnit("/opt/x\nExecStartPre=/bin/evil"), "");
  EXPECT_EQ(BuildServiceUnit(""), "");
}

class ServiceInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    ctx.systemRoot = root.path();
    ctx.executablePath = "/usr/lib/quilvpn/quilvpn_helper";
    // Joins the arguments with spaces, so {"enable", "QuilVpnHelper.service"} is recorded as
    // "enable QuilVpnHelper.service". The same joined text is the key looked up in failing, and a
    // call that fails is recorded as well.
    ctx.systemctl = [this](const std::vector<std::string>& args) {
      std::string line;
      for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      auto it = failing.find(line);
      return it == failing.end() ? 0 : 1;
    };
    ctx.report = [this](const std::string& text) { messages.push_back(text); };
  }
  // A machine booted with systemd has run/systemd/system; a test that leaves this call out plays a
  // machine without systemd.
  void withSystemd() {
    std::filesystem::create_directories(root.file("run/systemd/system"));
    std::filesystem::create_directories(root.file("etc/systemd/system"));
  }
  std::string unitPath() { return root.file("etc/systemd/system/QuilVpnHelper.service"); }

  TempDir root;
  ServiceInstallContext ctx;
  std::vector<std::string> calls;
  // Joined command lines that answer 1; a line not listed here answers 0.
  std::set<std::string> failing;
  std::vector<std::string> messages;
};

TEST_F(ServiceInstallTest, InstallWritesEnablesAndStartsTheUnit) {
  withSystemd();
  EXPECT_EQ(InstallHelperService(ctx), 0);
  EXPECT_EQ(readFile(unitPath()), BuildServiceUnit(ctx.executablePath));
  // The reload comes first because systemd sees a new or changed unit file only after it. A
  // restart also starts a stopped service, and it moves a running one to the new program.
  EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable QuilVpnHelper.service",
                                             "restart QuilVpnHelper.service"}));
  // Installing again (a newer binary elsewhere) replaces the one unit.
  ctx.executablePath = "/opt/quilvpn/quilvpn_helper";
  EXPECT_EQ(InstallHelperService(ctx), 0);
  EXPECT_EQ(readFile(unitPath()), BuildServiceUnit("/opt/quilvpn/quilvpn_helper"));
  // Comparing unitPath() alone would miss a second unit left beside the replaced one.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(root.file("etc/systemd/system"))) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ServiceInstallTest, InstallFailures) {
  struct Case {
    const char* failingCall;
    int exitCode;
  } cases[] = {
      {"daemon-reload", 1},
      {"enable QuilVpnHelper.service", 1},
      {"restart QuilVpnHelper.service", 0},  // installed; the start is only reported
  };
  withSystemd();
  for (const auto& c : cases) {
    // Assigning replaces the set, so one call fails in each case. The root and calls carry over
    // from case to case; only messages is cleared, so the report checked below belongs to this
    // case.
    failing = {c.failingCall};
    messages.clear();
    EXPECT_EQ(InstallHelperService(ctx), c.exitCode) << c.failingCall;
    EXPECT_FALSE(messages.empty()) << c.failingCall;
  }
}

TEST_F(ServiceInstallTest, WithoutSystemdNothingIsTouched) {
  EXPECT_EQ(InstallHelperService(ctx), 1);
  EXPECT_EQ(UninstallHelperService(ctx), 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(std::filesystem::exists(unitPath()));
  // One message from each of the two commands, and both must name systemd as the reason.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) EXPECT_NE(m.find("systemd"), std::string::npos) << m;
}

TEST_F(ServiceInstallTest, UninstallStopsDisablesAndRemoves) {
  withSystemd();
  ASSERT_EQ(InstallHelperService(ctx), 0);
  calls.clear();
  EXPECT_EQ(UninstallHelperService(ctx), 0);
  EXPECT_FALSE(std::filesystem::exists(unitPath()));
  // With --no-block systemctl returns once the stop is queued instead of waiting for the service
  // to end. The reload comes last, after the unit has been disabled.
  EXPECT_EQ(calls, (std::vector<std::string>{"--no-block stop QuilVpnHelper.service", "disable QuilVpnHelper.service",
                                             "daemon-reload"}));
  // Not installed: nothing to do, still success.
  calls.clear();
  EXPECT_EQ(UninstallHelperService(ctx), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServiceInstallTest, ThePackagedUnitIsUsedWhenItRunsThisProgram) {
  withSystemd();
  std::filesystem::create_directories(root.file("lib/systemd/system"));
  const std::string packaged = root.file("lib/systemd/system/QuilVpnHelper.service");
  test::writeFile(packaged, BuildServiceUnit(ctx.executablePath));
  // A copy left by an install from a build folder would shadow the package's.
  test::writeFile(unitPath(), BuildServiceUnit("/home/dev/build/bin/quilvpn_helper"));

  EXPECT_EQ(InstallHelperService(ctx), 0);
  EXPECT_FALSE(std::filesystem::exists(unitPath()));
  EXPECT_EQ(readFile(packaged), BuildServiceUnit(ctx.executablePath));
  // The reload is needed even though no unit is written: systemd has to notice that the copy in
  // /etc is gone.
  EXPECT_EQ(calls, (std::vector<std::string>{"daemon-reload", "enable QuilVpnHelper.service",
                                             "restart QuilVpnHelper.service"}));

  // Uninstalling stops and disables it; the file is the package manager's.
  calls.clear();
  EXPECT_EQ(UninstallHelperService(ctx), 0);
  EXPECT_TRUE(std::filesystem::exists(packaged));
  EXPECT_EQ(calls, (std::vector<std::string>{"--no-block stop QuilVpnHelper.service", "disable QuilVpnHelper.service",
                                             "daemon-reload"}));

  // A program elsewhere gets its own unit in /etc, which systemd prefers.
  calls.clear();
  ctx.executablePath = "/home/dev/build/bin/quilvpn_helper";
  EXPECT_EQ(InstallHelperService(ctx), 0);
  EXPECT_EQ(readFile(unitPath()), BuildServiceUnit(ctx.executablePath));
  // The packaged unit names another program, so it is passed over, but its content must stay as it
  // was.
  EXPECT_EQ(readFile(packaged), BuildServiceUnit("/usr/lib/quilvpn/quilvpn_helper"));
}

// The Debian package ships the unit the install command would write for the
// package's program folder, so installing from the package changes no file.
TEST(ServiceInstall, ThePackagesUnitIsTheOneTheInstallCommandBuilds) {
  // A missing file reads as an empty string, which differs from the built unit and fails the test.
  EXPECT_EQ(readFile(std::string(QL_SOURCE_DIR) + "/packaging/deb/QuilVpnHelper.service"),
            BuildServiceUnit("/usr/lib/quilvpn/quilvpn_helper"));
}

}  // namespace
}  // namespace ql::helper
