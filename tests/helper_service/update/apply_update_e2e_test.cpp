// "applyupdate" against the built helper in console mode: the service copies
// itself into a private folder and starts the runner detached; the runner
// checks and runs a script installer signed with the openssl tool.
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/helper_service/temp_dir.h"
#include "tests/helper_service/update/update_test_util.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>

namespace ql::helper {
namespace {

using ql::test::Eventually;
using test::ControlClient;
using test::HelperProcess;
using test::readFile;
using test::recordingInstaller;
using test::runTool;
using test::splitLines;
using test::TempDir;

// Prepares folders and names but starts nothing. A test writes the installer at setup first,
// because signInstaller reads it, and calls startHelper before its first request. The spaces in
// the folder and file names show that paths pass whole through the request, the service and the
// runner.
class ApplyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    dataDir = tmp.file("data");
    programDir = tmp.file("program files");
    std::filesystem::create_directories(dataDir);
    std::filesystem::create_directories(programDir);
    std::filesystem::create_directories(tmp.file("my downloads"));
    setup = tmp.file("my downloads/quil setup.sh");
    // The installer script writes this file, so its existence tells whether the installer ran.
    record = tmp.file("installer-ran");
  }

  void startHelper() {
    // The installers here are scripts run with arguments of their own (never
    // packages for this machine's dpkg); the setting reaches the runner.
    std::map<std::string, std::string> env{{"QUILVPN_HELPER_SOCKET", tmp.file("helper.sock")},
                                           {"QUILVPN_DATA_DIR", dataDir},
                                           {"QUILVPN_ENGINE_DIR", programDir},
                                           {"QUILVPN_INSTALLER_ARGS", "--unattended --keep-config"}};
    ASSERT_TRUE(helper.start({"console"}, env, tmp.file("output.txt")));
    // The helper needs a moment to open its socket, so the client waits for it; the captured
    // output explains a failed start.
    ASSERT_TRUE(client.connectWhenReady(tmp.file("helper.sock"))) << readFile(tmp.file("output.txt"));
  }

  // A key pair and a signature made with the openssl tool; the public key
  // where the service looks for it by default.
  void signInstaller() {
    const std::string priv = tmp.file("release.key");
    ASSERT_EQ(runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", priv}).exitCode, 0);
    ASSERT_EQ(runTool({"openssl", "pkey", "-in", priv, "-pubout", "-out", dataDir + "/update-key.pem"}).exitCode, 0);
    // Ed25519 signs the message itself and not a digest made beforehand, which is why pkeyutl
    // needs -rawin. The signature goes beside the installer, under its name plus ".sig".
    ASSERT_EQ(runTool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", priv, "-in", setup, "-out", setup + ".sig"})
                  .exitCode,
              0);
  }

  std::string sha256sum(const std::string& path) {
    auto r = runTool({"sha256sum", "--", path});
    // The tool prints the digest, spaces and the name, so the text before the first space is the
    // digest.
    return r.output.substr(0, r.output.find(' '));
  }

  std::string request(const std::string& message) {
    std::string reply;
    // EXPECT and not ASSERT: a function that returns a value cannot use the ASSERT macros.
    EXPECT_TRUE(client.send(message));
    EXPECT_TRUE(client.reply(reply));
    return reply;
  }

  std::vector<std::string> updateLog() { return test::crlfLines(readFile(dataDir + "/update.log")); }
  bool updateLogEndsWith(const std::string& prefix) {
    auto lines = updateLog();
    // Searching from position 0 makes this a prefix test. With no lines yet the answer is false,
    // so it can be polled before the runner has written anything.
    return !lines.empty() && lines.back().rfind(prefix, 0) == 0;
  }
  bool helperLogHas(const std::string& line) {
    for (const auto& l : splitLines(readFile(dataDir + "/helper.log"))) {
      if (l == line) return true;
    }
    return false;
  }
  bool noRunnerFolderLeft() {
    std::error_code ec;
    // With ec a missing update folder gives an empty loop instead of an exception, and so counts
    // as nothing left.
    for (auto& e : std::filesystem::directory_iterator(dataDir + "/update", ec)) {
      if (e.path().filename().string().rfind("runner-", 0) == 0) return false;
    }
    return true;
  }

  // Members are destroyed in reverse order, so the client and the helper go before the folder they
  // use.
  TempDir tmp;
  std::string dataDir, programDir, setup, record;
  HelperProcess helper;
  ControlClient client;
};

TEST_F(ApplyUpdateTest, ASignedInstallerWithTheRightDigestRuns) {
  test::SigningKey::writeExecutable(setup, recordingInstaller(record));
  signInstaller();
  std::string sha = sha256sum(setup);
  // sha256sum prints lower case; sending upper case shows that the letter case of the digest does
  // not matter.
  for (auto& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  startHelper();

  // OK means only that the runner was started. The update goes on in another process, so its
  // results are polled for below.
  EXPECT_EQ(request("applyupdate\nPATH=" + setup + "\nSHA=" + sha + "\n"), "OK\n");
  EXPECT_TRUE(helperLogHas("[helper] applyupdate: spawned"));
  ASSERT_TRUE(Eventually([&] { return updateLogEndsWith("update-runner: ") && updateLog().size() >= 5; }))
      << readFile(dataDir + "/update.log");
  auto lines = updateLog();
  ASSERT_EQ(lines.size(), 5u) << readFile(dataDir + "/update.log");
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"update-runner: start", "update-runner: sha ok", "update-runner: signature ok",
                                      "update-runner: installer finished"}));
  // Nobody is signed in at a console on a test machine without logind; where
  // somebody is, the host start is attempted.
  EXPECT_TRUE(lines[4] == "update-runner: relaunch FAILED" || lines[4] == "update-runner: app relaunched") << lines[4];

  auto ran = splitLines(readFile(record));
  // The last two of the four lines are the installer's arguments: the setting "--unattended
  // --keep-config" was split at the space.
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[2], "--unattended");
  EXPECT_EQ(ran[3], "--keep-config");
  // Polled separately, since the folder may still be there when the last log line appears.
  EXPECT_TRUE(Eventually([&] { return noRunnerFolderLeft(); })) << "the runner removes its private copy";
  // The service went on serving.
  EXPECT_EQ(request("ping"), "OK\n");
}

// The empty digest is not refused by the service but by the runner, which logs the digest it
// computed and an empty want=. The installer is properly signed here, so the digest alone stops
// it.
TEST_F(ApplyUpdateTest, AnEmptyDigestStartsTheRunnerButNothingRuns) {
  test::SigningKey::writeExecutable(setup, recordingInstaller(record));
  signInstaller();
  startHelper();
  EXPECT_EQ(request("applyupdate\nPATH=" + setup + "\nSHA=\n"), "OK\n");
  ASSERT_TRUE(Eventually([&] { return updateLog().size() >= 2; }));
  EXPECT_EQ(updateLog(), (std::vector<std::string>{"update-runner: start",
                                                   "update-runner: SHA mismatch got=" + sha256sum(setup) + " want="}));
  EXPECT_TRUE(Eventually([&] { return noRunnerFolderLeft(); }));
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(ApplyUpdateTest, RefusedRequestsStartNothing) {
  test::SigningKey::writeExecutable(setup, recordingInstaller(record));
  startHelper();
  const std::string sha = sha256sum(setup);
  // No update key in place: refused before anything is copied or started.
  EXPECT_EQ(request("applyupdate\nPATH=" + setup + "\nSHA=" + sha + "\n"), "ERR\nupdate_key_missing");
  EXPECT_TRUE(helperLogHas("[helper] applyupdate: update_key_missing"));

  signInstaller();
  // The key is in place by now, which leaves the missing installer as the reason to refuse.
  EXPECT_EQ(request("applyupdate\nPATH=" + tmp.file("my downloads/gone.sh") + "\nSHA=" + sha + "\n"),
            "ERR\nsetup not found");
  EXPECT_TRUE(helperLogHas("[helper] applyupdate: setup not found"));

  // The runner's first act in the log is its "start" line, so no log at all means that neither
  // request started one.
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/update.log"));
  EXPECT_TRUE(noRunnerFolderLeft());
  EXPECT_FALSE(std::filesystem::exists(record));
}

// A full command line has the installer, the program to relaunch and the digest after the role
// name. Here only the installer follows, and the process must exit with 0 before it opens the log.
TEST_F(ApplyUpdateTest, TheRunnerRoleWithTooFewArgumentsDoesNothing) {
  HelperProcess runner;
  ASSERT_TRUE(runner.start({"update-runner", setup}, {{"QUILVPN_DATA_DIR", dataDir}}, tmp.file("runner.txt")));
  EXPECT_EQ(runner.waitForExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(dataDir + "/update.log"));
}

}  // namespace
}  // namespace ql::helper
