// The update runner in-process (with a recording launcher in place of the
// user-session start), and the "applyupdate" command as the socket sees it.
#include "helper_service/update/update_runner.h"

#include "helper_service/control/control_pipe.h"
#include "helper_service/update/update_crypto.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/helper_service/update/update_test_util.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <signal.h>

namespace ql::helper {
namespace {

using test::readFile;
using test::recordingInstaller;
using test::SigningKey;
using test::splitLines;
using test::TempDir;
using test::writeFile;

// Stands in for the start in the signed-in user's session: nothing is started, the program path is
// only kept. `result` is handed back whatever the program, so a test sets it to false to play a
// failed relaunch.
class RecordingLauncher : public platform::UserSessionLauncher {
 public:
  bool result = true;
  std::vector<std::string> programs;
  bool LaunchInUserSession(const std::string& program) override {
    programs.push_back(program);
    return result;
  }
};

// Members are public because the case tables below reach them through an `UpdateRunnerTest&`,
// which the test classes derived from this one could not do with protected members.
class UpdateRunnerTest : public test::UpdateFixture {
 public:
  void SetUp() override {
    // Must come first: it fills `tmp`, `dataDir`, `keyPath` and `record`, which the lines below
    // build on.
    UpdateFixture::SetUp();
    std::filesystem::create_directories(tmp.file("downloads with spaces"));
    // Spaces in both the folder and the file name make a path that is split or pasted unquoted
    // into a shell fail the tests.
    setup = tmp.file("downloads with spaces/quil setup 2.0.deb");
    options.dataDir = dataDir;
    options.keyPath = keyPath;
    // Never the system's dpkg: a stand-in that records how it was started.
    options.dpkg = tmp.file("stand-in dpkg");
    // The extra line runs before the script moves `record` into place, so once `record` exists the
    // `.env` file beside it has been written too.
    SigningKey::writeExecutable(
        options.dpkg, recordingInstaller(record, "echo \"frontend=$DEBIAN_FRONTEND\" > '" + record + ".env'\n"));
    options.relaunchDelay = std::chrono::milliseconds(0);
    options.launcher = &launcher;
  }

  // Puts a good installer and its `.sig` in the downloads folder and takes `sha` from the file on
  // disk. The length check (32 bytes as 64 hex digits) catches a failed read here, before a test
  // compares against an empty digest.
  void writeSignedInstaller(const std::string& extra = "") {
    key.writeSigned(setup, recordingInstaller(record, extra));
    sha = Sha256FileHex(setup);
    ASSERT_EQ(sha.size(), 64u);
  }

  // Tests read the log, the record and the launcher straight after this, so they rely on the
  // runner having done its work by the time it returns.
  void run(const std::string& expectedSha) { RunUpdateRunner(setup, hostPath, expectedSha, options); }
  // The script creates `record` with a final `mv`, so this is true only for an installer that
  // reached its end. One that is still running, or was killed earlier, does not count.
  bool installerRan() const { return std::filesystem::exists(record); }

  std::string setup, sha;
  std::string hostPath = "/opt/quillon link/quilvpn";
  RecordingLauncher launcher;
  UpdateRunnerOptions options;
};

// The full good path: digest, signature, installer, relaunch, and then the traces left on disk.
TEST_F(UpdateRunnerTest, InstallsASignedPackageWithTheRightDigestAndRelaunches) {
  writeSignedInstaller();
  std::string upper = sha;
  // An upper-case digest must match as well. The cast to unsigned char is needed because `toupper`
  // is undefined for negative values of a plain char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  run(upper);

  // Compares the raw bytes, not `updateLog()`, so that the CR LF after the last line is checked
  // too.
  EXPECT_EQ(readFile(dataDir + "/update.log"),
            "update-runner: start\r\n"
            "update-runner: sha ok\r\n"
            "update-runner: signature ok\r\n"
            "update-runner: installer finished\r\n"
            "update-runner: app relaunched\r\n");
  ASSERT_TRUE(installerRan());
  auto lines = splitLines(readFile(record));
  // One line for `$0`, one for the working folder, three options and the package path make six.
  ASSERT_EQ(lines.size(), 6u) << readFile(record);
  EXPECT_EQ(lines[0], options.dpkg);
  // dpkg installed a private copy, from that copy's folder, not the file in
  // the downloads folder the client named; it asks nothing and keeps the
  // configuration files.
  const std::string copy = lines[5];
  const std::string copyDir = std::filesystem::path(copy).parent_path().string();
  // The copy sits two levels down, as `update/<private folder>/quil setup 2.0.deb`. It keeps its
  // own file name, and only the folder between is made for this run.
  EXPECT_EQ(std::filesystem::path(copyDir).parent_path().string(), dataDir + "/update");
  EXPECT_EQ(std::filesystem::path(copy).filename().string(), "quil setup 2.0.deb");
  EXPECT_EQ(lines[1], copyDir);
  // Leaves out `$0` and the working folder at the front and the package path at the end, so just
  // the options are compared, in order.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1),
            (std::vector<std::string>{"--force-confdef", "--force-confold", "--install"}));
  EXPECT_EQ(readFile(record + ".env"), "frontend=noninteractive\n");
  // Equality with a one-element list also proves that the host was relaunched once, not twice.
  EXPECT_EQ(launcher.programs, std::vector<std::string>{hostPath});
  EXPECT_EQ(workFolders(), 0u);
  // Only the service's account can enter the work folder.
  struct stat st {};
  ASSERT_EQ(::stat((dataDir + "/update").c_str(), &st), 0);
  // The mask drops the file type bits that `st_mode` carries beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each case starts from a complete, valid setup and spoils one thing. The expected lines also fix
// the order of the checks: a wrong digest ends the run before the signature is looked at, and a
// signature failure is logged only after "sha ok".
TEST_F(UpdateRunnerTest, RefusedInstallersNeverRun) {
  SigningKey otherKey;
  struct Case {
    const char* name;
    std::function<void(UpdateRunnerTest&)> arrange;  // after a good signed installer exists
    // A function, not a string, because the digest is known only once the loop has written the
    // installer.
    std::function<std::string(const std::string& sha)> expectedSha;
    std::function<std::vector<std::string>(const std::string& sha)> lines;
  } cases[] = {
      {"wrong digest", [](UpdateRunnerTest&) {}, [](const std::string& s) { return std::string(s.rbegin(), s.rend()); },
       [](const std::string& s) {
         // The reversed digest has the right length and alphabet, so it is refused for its value
         // and not for its form. The log names both sides.
         return std::vector<std::string>{"update-runner: start", "update-runner: SHA mismatch got=" + s +
                                                                     " want=" + std::string(s.rbegin(), s.rend())};
       }},
      {"empty digest", [](UpdateRunnerTest&) {}, [](const std::string&) { return std::string(); },
       [](const std::string& s) {
         // An empty digest counts as a mismatch; it does not switch the check off.
         return std::vector<std::string>{"update-runner: start", "update-runner: SHA mismatch got=" + s + " want="};
       }},
      {"missing installer", [](UpdateRunnerTest& t) { std::filesystem::remove(t.setup); },
       [](const std::string& s) { return s; },
       [](const std::string& s) {
         // With no file to read, the computed digest is empty, which shows as nothing after
         // `got=`.
         return std::vector<std::string>{"update-runner: start", "update-runner: SHA mismatch got= want=" + s};
       }},
      {"signed by another key",
       [&otherKey](UpdateRunnerTest& t) { writeFile(t.setup + ".sig", otherKey.sign(readFile(t.setup))); },
       [](const std::string& s) { return s; },
       [](const std::string&) {
         // The installer's bytes are untouched, so the digest still matches and only the signature
         // can stop it.
         return std::vector<std::string>{"update-runner: start", "update-runner: sha ok",
                                         "update-runner: signature check failed: signature_invalid"};
       }},
      {"no signature file", [](UpdateRunnerTest& t) { std::filesystem::remove(t.setup + ".sig"); },
       [](const std::string& s) { return s; },
       [](const std::string&) {
         return std::vector<std::string>{"update-runner: start", "update-runner: sha ok",
                                         "update-runner: signature check failed: signature_missing"};
       }},
      {"no update key", [](UpdateRunnerTest& t) { std::filesystem::remove(t.keyPath); },
       [](const std::string& s) { return s; },
       [](const std::string&) {
         return std::vector<std::string>{"update-runner: start", "update-runner: sha ok",
                                         "update-runner: signature check failed: update_key_missing"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dataDir + "/update.log");
    // Puts back what an earlier case removed: the key here, the installer and its signature on the
    // next line. Both must happen before `arrange` spoils this round's setup.
    ASSERT_TRUE(key.writePublicKey(keyPath));
    writeSignedInstaller();
    c.arrange(*this);
    run(c.expectedSha(sha));
    // `sha` is still the digest of the good installer, even where `arrange` has since removed the
    // file.
    EXPECT_EQ(updateLog(), c.lines(sha));
    EXPECT_FALSE(installerRan());
    EXPECT_TRUE(launcher.programs.empty());
    EXPECT_EQ(workFolders(), 0u);
  }
}

TEST_F(UpdateRunnerTest, AnInstallerThatCannotStartIsLoggedWithItsErrorNumber) {
  struct Case {
    const char* name;
    std::function<void(UpdateRunnerOptions&)> arrange;
    int error;
  } cases[] = {
      // Signed and matching, but run as a program without an interpreter line.
      {"installer run as a program", [](UpdateRunnerOptions& o) { o.installerArgs = std::vector<std::string>{}; },
       ENOEXEC},
      {"no dpkg", [this](UpdateRunnerOptions& o) { o.dpkg = tmp.file("no such dpkg"); }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dataDir + "/update.log");
    // Each case changes one option, and the copy put back after the run keeps that change out of
    // the next case.
    UpdateRunnerOptions saved = options;
    c.arrange(options);
    key.writeSigned(setup, "echo this is not a program\n");
    run(Sha256FileHex(setup));
    options = saved;
    // The digest and signature lines come first, so the failure can only be the start itself. No
    // relaunch line follows, unlike when an installer has been started.
    EXPECT_EQ(updateLog(),
              (std::vector<std::string>{"update-runner: start", "update-runner: sha ok", "update-runner: signature ok",
                                        "update-runner: CreateProcess(setup) failed err=" + std::to_string(c.error)}));
    EXPECT_TRUE(launcher.programs.empty());
    EXPECT_EQ(workFolders(), 0u);
  }
}

TEST_F(UpdateRunnerTest, AfterTheTimeLimitTheHostIsRelaunchedWhileTheInstallerRuns) {
  // The script notes its own process id, then sleeps before it would write `record`. Sixty seconds
  // against a limit of 300 ms means the limit is reached first.
  writeSignedInstaller("echo $$ > '" + tmp.file("pid") + "'\nsleep 60\n");
  options.installerArgs = std::vector<std::string>{};
  options.installerLimit = std::chrono::milliseconds(300);
  launcher.result = false;  // and nobody is signed in at the console
  run(sha);
  EXPECT_EQ(updateLog(),
            (std::vector<std::string>{"update-runner: start", "update-runner: sha ok", "update-runner: signature ok",
                                      "update-runner: installer finished", "update-runner: relaunch FAILED"}));
  const pid_t pid = static_cast<pid_t>(std::atoi(readFile(tmp.file("pid")).c_str()));
  // `atoi` gives 0 for an empty or missing file, and `kill` with 0 would signal the test's own
  // process group.
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "the installer was stopped at the limit";
  ::kill(pid, SIGKILL);
  // The script was killed in its sleep, before the `mv` that creates `record`.
  EXPECT_FALSE(installerRan());
}

// $QUILVPN_INSTALLER_ARGS runs the checked copy itself, with those
// arguments, in place of dpkg; set but empty, with none.
TEST_F(UpdateRunnerTest, InstallerArgumentsRunTheInstallerItself) {
  ::unsetenv(kInstallerArgsEnvVar);
  // Unset gives no list at all, which is distinct from the empty list of the second case: the
  // first means dpkg, the second the installer without arguments.
  EXPECT_EQ(InstallerArgs(), std::nullopt);
  struct Case {
    const char* setting;
    // The two spaces between the options must not yield an empty argument.
    std::vector<std::string> args;
  } cases[] = {{"--quiet  --prefix=/opt/q", {"--quiet", "--prefix=/opt/q"}}, {"", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // Otherwise the record of the previous case could pass for this one's.
    std::filesystem::remove(record);
    ::setenv(kInstallerArgsEnvVar, c.setting, 1);
    options.installerArgs = InstallerArgs();
    ::unsetenv(kInstallerArgsEnvVar);
    writeSignedInstaller();
    run(sha);
    auto lines = splitLines(readFile(record));
    // `$0` and the working folder come before the arguments: 2 + 2 = 4 lines for the first case, 2
    // + 0 = 2 for the second.
    ASSERT_EQ(lines.size(), 2 + c.args.size()) << readFile(record);
    EXPECT_EQ(std::filesystem::path(lines[0]).filename().string(), "quil setup 2.0.deb");
    EXPECT_EQ(std::filesystem::path(lines[0]).parent_path().parent_path().string(), dataDir + "/update");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.args);
  }
}

TEST(ApplyUpdateCommandTest, HandsPathAndDigestOverAndLogsTheOutcome) {
  HelperLog log;
  std::vector<std::pair<std::string, std::string>> calls;
  // Captured by reference, so assigning to it between two requests changes what the service
  // answers. As first constructed it counts as success.
  Status result;
  ControlPipe pipe(log, ControlPipe::Services{
                            .boot = nullptr,
                            .engineStatus = {},
                            .xrayVersion = {},
                            .peerCheck = [](const PeerCredentials&) { return true; },
                            .applyUpdate =
                                [&](const std::string& path, const std::string& sha) {
                                  calls.emplace_back(path, sha);
                                  return result;
                                },
                        });
  // The path runs to the end of its line, spaces included, and the digest is passed on in the
  // letter case it came in.
  EXPECT_EQ(pipe.Dispatch("applyupdate\nPATH=/home/u/Downloads/quil setup.sh\nSHA=ABCdef\n"), "OK\n");
  result = Status::failure("setup not found");
  // A request without a SHA line still reaches the service, with an empty digest; refusing it is
  // left to the runner. The error reply carries the failure text with no line feed after it.
  EXPECT_EQ(pipe.Dispatch("applyupdate\nPATH=/nowhere\n"), "ERR\nsetup not found");
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"/home/u/Downloads/quil setup.sh", "ABCdef"},
                                                                     {"/nowhere", ""}}));
  EXPECT_EQ(log.Snapshot(),
            (std::vector<std::string>{"[helper] applyupdate: spawned", "[helper] applyupdate: setup not found"}));
}

}  // namespace
}  // namespace ql::helper
