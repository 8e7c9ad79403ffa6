// SpawnUpdater in-process with the built helper as the program it copies:
// the runner starts as a systemd unit (a stand-in systemd-run here) or,
// when that fails, detached by hand, and either way does the whole update.
#include "helper_service/update/update_crypto.h"
#include "helper_service/update/update_runner.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/helper_service/update/update_test_util.h"
#include "tests/support/eventually.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ql::helper {
namespace {

using ql::test::Eventually;
using test::crlfLines;
using test::readFile;
using test::recordingInstaller;
using test::SigningKey;
using test::splitLines;
using test::TempDir;
using test::writeFile;

// Records its arguments, then does what systemd would: applies --setenv and
// --working-directory and starts the command after "--" in its own session.
// Like systemd it answers success once the unit's process exists, unless the
// unit is of Type=exec: then a program that cannot be executed (neither ELF
// nor "#!") fails the start.
std::string fakeSystemdRun(const std::string& record) {
  return "#!/bin/sh\n"
         "for a in \"$@\"; do echo \"$a\"; done > '" +
         record +
         "'\n"
         "waitExec=0\n"
         "while [ $# -gt 0 ] && [ \"$1\" != \"--\" ]; do\n"
         "  case \"$1\" in\n"
         "    --property=Type=exec) waitExec=1;;\n"
         "    --setenv=*) export \"${1#--setenv=}\";;\n"
         "    --working-directory=*) cd \"${1#--working-directory=}\" || exit 1;;\n"
         "  esac\n"
         "  shift\n"
         "done\n"
         "shift\n"
         "if [ $waitExec = 1 ]; then\n"
         "  case \"$(head -c 4 \"$1\" | od -An -tx1 | tr -d ' \\n')\" in\n"
         "    7f454c46|2321*) ;;\n"
         "    *) exit 1;;\n"
         "  esac\n"
         "fi\n"
         "setsid \"$@\" </dev/null >/dev/null 2>&1 &\n"
         "exit 0\n";
}

class SpawnUpdaterTest : public test::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    std::filesystem::create_directories(tmp.file("program"));
    options.dataDir = dataDir;
    options.programDir = tmp.file("program");
    options.selfPath = ql::test::binDir() + "/quilvpn_helper";
    // The runner runs these script installers with arguments of their own,
    // never this machine's dpkg; SpawnUpdater hands the setting on.
    ::setenv(kInstallerArgsEnvVar, "--unattended --keep-config", 1);
  }
  void TearDown() override { ::unsetenv(kInstallerArgsEnvVar); }

  UpdaterSpawnOptions options;
};

TEST_F(SpawnUpdaterTest, TheRunnerStartsOneWayOrTheOther) {
  const std::string unitRecord = tmp.file("systemd-run-args");
  SigningKey::writeExecutable(tmp.file("systemd-run"), fakeSystemdRun(unitRecord));
  SigningKey::writeExecutable(tmp.file("systemd-run-failing"), "#!/bin/sh\nexit 1\n");
  struct Case {
    const char* name;
    std::string systemdRun;
    std::string installerName;
    bool asUnit;
  } cases[] = {
      {"as a systemd unit", tmp.file("systemd-run"), "quil setup.sh", true},
      {"by hand when systemd-run fails", tmp.file("systemd-run-failing"), "quil setup.sh", false},
      {"by hand without systemd", "", "quil setup.sh", false},
      {"by hand for a path systemd would expand", tmp.file("systemd-run"), "quil $HOME setup.sh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dataDir + "/update.log");
    std::filesystem::remove(record);
    std::filesystem::remove(unitRecord);
    const std::string setup = tmp.file(c.installerName);
    key.writeSigned(setup, recordingInstaller(record));
    const std::string sha = Sha256FileHex(setup);
    options.systemdRun = c.systemdRun;

    ASSERT_EQ(SpawnUpdater(setup, sha, options).error(), "");
    ASSERT_TRUE(Eventually([&] { return updateLog().size() >= 5 && workFolders("runner-") == 0; }))
        << readFile(dataDir + "/update.log");
    auto lines = updateLog();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"update-runner: start", "update-runner: sha ok", "update-runner: signature ok",
                                        "update-runner: installer finished"}));
    EXPECT_EQ(splitLines(readFile(record)).size(), 4u) << "the installer ran with its two arguments";

    EXPECT_EQ(std::filesystem::exists(unitRecord), c.asUnit);
    if (c.asUnit) {
      auto args = splitLines(readFile(unitRecord));
      auto dash = std::find(args.begin(), args.end(), "--");
      ASSERT_NE(dash, args.end());
      auto has = [&](const std::string& a) { return std::find(args.begin(), dash, a) != dash; };
      EXPECT_TRUE(has("--property=KillMode=process"));
      EXPECT_TRUE(has("--setenv=QUILVPN_DATA_DIR=" + dataDir));
      EXPECT_TRUE(has("--setenv=QUILVPN_UPDATE_KEY=" + dataDir + "/update-key.pem"));
      EXPECT_TRUE(has("--setenv=QUILVPN_INSTALLER_ARGS=--unattended --keep-config"));
      ASSERT_EQ(args.end() - dash, 6);
      // The copy lives in a private folder of the data folder.
      EXPECT_EQ(std::filesystem::path(dash[1]).parent_path().parent_path().string(), dataDir + "/update");
      EXPECT_EQ(std::filesystem::path(dash[1]).filename().string(), "quilvpn_updater");
      EXPECT_EQ(std::vector<std::string>(dash + 2, args.end()),
                (std::vector<std::string>{"update-runner", setup, tmp.file("program") + "/quilvpn", sha}));
    }
  }
}

TEST_F(SpawnUpdaterTest, FailuresStartNothingAndLeaveNothing) {
  const std::string setup = tmp.file("setup.sh");
  key.writeSigned(setup, recordingInstaller(record));
  writeFile(tmp.file("not a program"), "just text\n");
  writeFile(tmp.file("bad-key.pem"), "not a key\n");
  struct Case {
    const char* name;
    std::string installer;
    std::string keyPath;
    std::string selfPath;
    std::string error;
    std::string systemdRun;
  } cases[] = {
      {"no update key", setup, tmp.file("missing.pem"), options.selfPath, kUpdateKeyMissing},
      {"a broken update key", setup, tmp.file("bad-key.pem"), options.selfPath, kUpdateKeyInvalid},
      {"no installer", tmp.file("gone.sh"), "", options.selfPath, "setup not found"},
      {"no installer path", "", "", options.selfPath, "setup not found"},
      // Found from the service's folder, but not from the runner's.
      {"a relative installer path", std::filesystem::relative(setup).string(), "", options.selfPath, "setup not found"},
      {"nothing to copy", setup, "", tmp.file("no helper"), "copy updater failed"},
      {"a copy that cannot run", setup, "", tmp.file("not a program"),
       "spawn updater failed err=" + std::to_string(ENOEXEC)},
      // systemd starts the unit before the program's exec; the reply must
      // still not claim a runner that never ran.
      {"a copy that cannot run, tried as a unit first", setup, "", tmp.file("not a program"),
       "spawn updater failed err=" + std::to_string(ENOEXEC), tmp.file("systemd-run")},
  };
  SigningKey::writeExecutable(tmp.file("systemd-run"), fakeSystemdRun(tmp.file("systemd-run-args")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSpawnOptions o = options;
    o.keyPath = c.keyPath;
    o.selfPath = c.selfPath;
    o.systemdRun = c.systemdRun;
    EXPECT_EQ(SpawnUpdater(c.installer, "00", o).error(), c.error);
    EXPECT_EQ(workFolders("runner-"), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/update.log"));
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace ql::helper
