/*
 * Runs real child processes and byte chunks through the engine process code and checks what comes
 * out: log lines, process states, error texts and kills. The fixture installs fake engines in a
 * temporary folder, and environment variables make a fake ignore SIGTERM, crash or print a tail.
 * An engine test launches through a ProcessLauncher, waits by polling or a short pause, then calls
 * Terminate and last Release, because a process that has ended still counts as active until it is
 * released. Output goes line by line into a LogCapture, whose mutex lets a test read it while the
 * engine is still printing.
 */
#include "helper_service/engine/engine_process.h"

#include "fake_engines.h"
#include "tests/helper_service/engine/engine_test_util.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

using test::LogCapture;
using test::TempDir;
namespace fs = std::filesystem;

// Whether `pid`, a child of this test, has ended (reaping it).
bool ChildEndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The body runs before the deadline is looked at, so even a limit of zero polls once.
  do {
    int status;
    // With WNOHANG, waitpid gives 0 while the child runs and -1 once it is no longer ours to wait
    // for. A true result uses up the exit status, so a second call for the same pid would poll to
    // the limit and return false.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Shows that the cut between reads does not matter. With "a\r" and then "\nb\n", the CR must be
// held back until the next chunk shows that an LF follows, which gives "a" and "b".
TEST(EngineLineSplitter, SplitsLikeTheLogExpects) {
  struct Case {
    const char* name;
    // Each element is handed to Feed as one read. The undecoded-bytes case passes explicit
    // lengths, 5 in and 4 out, because a string built from the bare literal would stop at the zero
    // byte inside it.
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
  } cases[] = {
      {"lf lines", {"a\nb\n"}, {"a", "b"}},
      {"crlf loses the cr", {"a\r\nb\r\n"}, {"a", "b"}},
      {"only one cr dropped", {"a\r\r\n"}, {"a\r"}},
      {"empty and cr-only lines are skipped", {"\n\r\n\na\n"}, {"a"}},
      {"line split across reads", {"hel", "lo wor", "ld\nnext", "\n"}, {"hello world", "next"}},
      {"cr and lf in separate reads", {"a\r", "\nb\n"}, {"a", "b"}},
      {"unterminated tail comes at the end, unchanged", {"a\nrest\r"}, {"a", "rest\r"}},
      {"lone cr in the middle stays", {"a\rb\n"}, {"a\rb"}},
      {"bytes are not decoded", {std::string("\xff\xfe\0x\n", 5)}, {std::string("\xff\xfe\0x", 4)}},
  };
  for (const auto& c : cases) {
    LogCapture got;
    EngineLineSplitter splitter("xray", got.Sink());
    for (const auto& chunk : c.chunks) splitter.Feed(chunk);
    // Only Finish can deliver text that no LF ended. For "a\nrest\r" it hands over "rest\r" with
    // the CR kept, since a CR is dropped only as part of a line end.
    splitter.Finish();
    EXPECT_EQ(got.Texts(), c.expected) << c.name;
    for (const auto& l : got.lines) EXPECT_EQ(l.first, "xray");
  }
}

TEST(EngineLineSplitter, LongLineArrivesWholeOnce) {
  LogCapture got;
  EngineLineSplitter splitter("singbox", got.Sink());
  const std::string line(10000, 'z');
  // Feeds 4096, 4096 and 1808 bytes; substr shortens the last piece by itself.
  for (size_t i = 0; i < line.size(); i += 4096) splitter.Feed(line.substr(i, 4096));
  // No LF has arrived yet, so nothing may be logged: a splitter that flushed at some buffer size
  // would show up here as a partial line.
  EXPECT_TRUE(got.Texts().empty());
  splitter.Feed("\r\n");
  EXPECT_EQ(got.Texts(), std::vector<std::string>{line});
}

class EngineProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(dir_.path()) / "prog";
    ql::test::InstallFakeEngines(program_);
    config_ = dir_.file("cfg.json");
    test::writeFile(config_, R"({"inbounds":[]})");
  }
  // Does not check that `name` exists, which the launch failure test relies on. The arguments suit
  // the fake xray; a sing-box test replaces them with the "run" form.
  ProcessLauncher::Spec EngineSpec(const std::string& name) {
    ProcessLauncher::Spec spec;
    spec.program = (program_ / name).string();
    spec.args = {"-c", config_};
    spec.workDir = dir_.path();
    return spec;
  }
  TempDir dir_;
  fs::path program_;
  std::string config_;
};

TEST_F(EngineProcessTest, CapturesRealOutputAndStopsOnTerminate) {
  ProcessLauncher launcher;
  LogCapture got;
  EngineProcess process;
  auto spec = EngineSpec("xray");
  spec.extraEnv = {"QL_FAKE_ENGINE_TAIL=last words without a line feed", "xray.location.asset=/asset/dir"};
  std::string error;
  ASSERT_TRUE(process.Launch(launcher, spec, "xray", got.Sink(), error)) << error;
  EXPECT_TRUE(process.IsActive());
  const pid_t pid = process.ProcessId();
  EXPECT_GT(pid, 0);
  // The engine leads its own process group, so a kill reaches its helpers.
  EXPECT_EQ(getpgid(pid), pid);
  // Gives the fake time to print, and shows that it keeps running on its own, so the end seen
  // below comes from Terminate.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(process.HasEnded());
  process.Terminate(3000);
  EXPECT_TRUE(process.HasEnded());
  process.Release();
  EXPECT_FALSE(process.IsActive());
  EXPECT_EQ(process.ProcessId(), 0);
  // Signal 0 sends nothing and only asks whether the pid exists. A zombie would still count as
  // existing, so the failure proves that the process was also waited for.
  EXPECT_NE(kill(pid, 0), 0);  // reaped: gone for good

  // Read only after Release, because the tail has no line feed and can be delivered only once the
  // output is finished.
  const auto lines = got.Texts();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "fake engine started"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "long line " + std::string(5000, 'x')), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "xray.location.asset=/asset/dir"), lines.end());
  EXPECT_EQ(lines.back(), "last words without a line feed");
  for (const auto& l : lines) {
    EXPECT_FALSE(l.empty());
    EXPECT_EQ(l.find('\r'), std::string::npos) << l;
  }
}

// Descriptors of the engine process, by number.
std::vector<int> OpenDescriptors(pid_t pid) {
  std::vector<int> fds;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.push_back(std::stoi(e.path().filename().string()));
  // Directory order is unspecified, and the caller compares with an ordered list.
  std::sort(fds.begin(), fds.end());
  return fds;
}

TEST_F(EngineProcessTest, EngineGetsOnlyItsStandardDescriptors) {
  // Descriptors the service holds without close-on-exec (inherited from
  // whoever started it, or opened by a library) must not reach the engines:
  // an engine holding a pipe's write end keeps its reader from ever seeing
  // the end.
  int inherited[2];
  // Plain pipe and open leave close-on-exec unset, so these three descriptors would pass through
  // an exec unless the launch closes them.
  ASSERT_EQ(pipe(inherited), 0);
  const int plainFile = open("/dev/null", O_RDONLY);
  ASSERT_GE(plainFile, 0);
  ProcessLauncher launcher;
  LogCapture got;
  EngineProcess process;
  std::string error;
  ASSERT_TRUE(process.Launch(launcher, EngineSpec("xray"), "xray", got.Sink(), error)) << error;
  // Once it has printed, the fake has closed its configuration file again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto lines = got.Texts();
    if (std::find(lines.begin(), lines.end(), "fake engine started") != lines.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(OpenDescriptors(process.ProcessId()), (std::vector<int>{0, 1, 2}));
  process.Terminate(3000);
  process.Release();
  close(inherited[0]);
  close(inherited[1]);
  close(plainFile);
}

TEST_F(EngineProcessTest, EngineIgnoringSigtermIsKilledAtTheLimit) {
  ProcessLauncher launcher;
  EngineProcess process;
  auto spec = EngineSpec("sing-box");
  spec.args = {"run", "-c", config_};
  spec.extraEnv = {"QL_FAKE_ENGINE_IGNORE_TERM=1"};
  std::string error;
  ASSERT_TRUE(process.Launch(launcher, spec, "singbox", nullptr, error)) << error;
  // The fake must have started ignoring SIGTERM before Terminate is called; otherwise the first
  // signal would end it and the forced kill would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  process.Terminate(200);
  EXPECT_TRUE(process.HasEnded());
  process.Release();
}

TEST_F(EngineProcessTest, ReleaseDoesNotWaitForAProcessThatEscapedTheGroup) {
  // A program that leaves a process of its own session behind, still holding
  // the output pipe: the group kill cannot reach it, and the pipe never ends.
  // Releasing the engine must not wait for it, or a stop would hang.
  const std::string pidFile = dir_.file("escaped.pid");
  ProcessLauncher launcher;
  LogCapture got;
  EngineProcess process;
  ProcessLauncher::Spec spec;
  spec.program = "/bin/sh";
  // The single quotes keep the outer shell from expanding $$, so the inner shell writes its own
  // pid. Its exec then keeps that pid, which makes the number in the file that of the long-running
  // sleep.
  spec.args = {"-c", "setsid sh -c 'echo $$ > " + pidFile + "; exec sleep 60' & echo before the end; exec sleep 60"};
  std::string error;
  ASSERT_TRUE(process.Launch(launcher, spec, "xray", got.Sink(), error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for content, not just for the file: the redirection creates it empty before echo writes
  // to it.
  while (test::readFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t escaped = std::atoi(test::readFile(pidFile).c_str());
  // Guards the kill below: atoi gives 0 for an empty file, and kill with pid 0 would hit the
  // test's own process group.
  ASSERT_GT(escaped, 0);

  // Runs on a second thread so that a release that hangs becomes a failed expectation after 20
  // seconds instead of a stuck test.
  auto released = std::async(std::launch::async, [&] {
    process.Terminate(3000);
    process.Release();
  });
  const bool done = released.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  kill(escaped, SIGKILL);  // lets a hanging release finish, so the test ends either way
  // The task uses `process` by reference, so it must be over before this thread looks at `process`
  // again.
  released.wait();
  EXPECT_TRUE(done);
  EXPECT_FALSE(process.IsActive());
  // What the engine printed before it ended still reached the log.
  EXPECT_EQ(got.Texts(), std::vector<std::string>{"before the end"});
}

TEST_F(EngineProcessTest, CrashIsSeenAsEnded) {
  ProcessLauncher launcher;
  EngineProcess process;
  auto spec = EngineSpec("xray");
  spec.extraEnv = {"QL_FAKE_ENGINE_CRASH_AFTER_MS=50"};
  std::string error;
  ASSERT_TRUE(process.Launch(launcher, spec, "xray", nullptr, error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process.HasEnded() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(process.HasEnded());
  EXPECT_TRUE(process.IsActive());  // still to be released
  process.Release();
  EXPECT_FALSE(process.IsActive());
}

// The numbers are errno values: 2 is ENOENT and 13 is EACCES. One `process` serves all three
// attempts, as a failed launch leaves it inactive.
TEST_F(EngineProcessTest, LaunchFailuresGiveTheErrorTexts) {
  ProcessLauncher launcher;
  EngineProcess process;
  std::string error;
  auto spec = EngineSpec("missing-engine");
  EXPECT_FALSE(process.Launch(launcher, spec, "xray", nullptr, error));
  EXPECT_EQ(error, spec.program + " CreateProcess failed err=2");
  EXPECT_FALSE(process.IsActive());

  fs::path plain = program_ / "not-executable";
  test::writeFile(plain.string(), "just text");
  spec.program = plain.string();
  EXPECT_FALSE(process.Launch(launcher, spec, "xray", nullptr, error));
  EXPECT_EQ(error, spec.program + " CreateProcess failed err=13");

  // Here the program exists and the working folder is missing, yet the text still names the
  // program.
  spec = EngineSpec("xray");
  spec.workDir = dir_.file("no-such-folder");
  EXPECT_FALSE(process.Launch(launcher, spec, "xray", nullptr, error));
  EXPECT_EQ(error, spec.program + " CreateProcess failed err=2");
}

TEST_F(EngineProcessTest, EnginesDieWithTheLaunchingService) {
  pid_t pid;
  UniqueFd output;
  {
    // Lives in an inner scope so that its destruction, while the test itself goes on, stands in
    // for the end of the service.
    ProcessLauncher launcher;
    auto spec = EngineSpec("xray");
    spec.extraEnv = {"QL_FAKE_ENGINE_IGNORE_TERM=1"};
    auto r = launcher.Launch(spec);
    ASSERT_TRUE(r.error.empty()) << r.error;
    output = std::move(r.output);  // kept open: the engine must not die of a broken pipe
    pid = r.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status;
    // A result of 0 means the child is still running, so its end after the scope is due to the
    // launcher going away.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0);
  }
  // The launcher's thread is gone: the kernel kills what it started.
  EXPECT_TRUE(ChildEndsWithin(pid, std::chrono::seconds(10)));
}

TEST(CaptureProgramOutput, ReturnsOutputAndNeverHangs) {
  TempDir dir;
  ProcessLauncher launcher;
  ProcessLauncher::Spec spec;
  spec.program = "/bin/sh";
  // The doubled backslashes leave the escapes to printf. The CR is expected back, because this
  // capture returns raw output and does not split lines.
  spec.args = {"-c", "printf 'v1.2\\r\\nsecond\\n'"};
  bool ok = false;
  EXPECT_EQ(CaptureProgramOutput(launcher, spec, 5000, &ok), "v1.2\r\nsecond\n");
  EXPECT_TRUE(ok);

  // A program that keeps running (and keeps its output open) is cut off.
  spec.args = {"-c", "echo started; exec sleep 60"};
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(CaptureProgramOutput(launcher, spec, 300, &ok), "started\n");
  // The bound lies well below the 60 seconds of the sleep, so waiting for the program to finish
  // would fail, while a slow machine still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));

  spec.program = dir.file("absent");
  EXPECT_EQ(CaptureProgramOutput(launcher, spec, 300, &ok), "");
  EXPECT_FALSE(ok);
}

// The folder must match up to a path separator: "/opt/ql-old/xray" begins with "/opt/ql" but goes
// on with "-", so it is no match. Case is ignored in the program name but not in the folder, and
// an empty folder matches nothing. Linux adds " (deleted)" to the exe link of a running program
// whose file was removed, as after an update.
TEST(IsOrphanEnginePath, Cases) {
  const std::vector<std::string> names = {"sing-box", "xray"};
  struct Case {
    const char* exe;
    const char* dir;
    bool expected;
  } cases[] = {
      {"/opt/ql/xray", "/opt/ql", true},           {"/opt/ql/sing-box", "/opt/ql/", true},
      {"/opt/ql/XRAY", "/opt/ql", true},           {"/opt/ql/sub/xray", "/opt/ql", true},
      {"/opt/ql/xray (deleted)", "/opt/ql", true}, {"/opt/ql-old/xray", "/opt/ql", false},
      {"/opt/qlx/sing-box", "/opt/ql", false},     {"/opt/other/xray", "/opt/ql", false},
      {"/opt/ql/xray-helper", "/opt/ql", false},   {"/opt/ql/quilvpn_helper", "/opt/ql", false},
      {"/opt/QL/xray", "/opt/ql", false},          {"/opt/ql/xray", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsOrphanEnginePath(c.exe, c.dir, names), c.expected) << c.exe << " in " << c.dir;
}

TEST_F(EngineProcessTest, OrphansInTheProgramFolderAreKilledButNotASiblingInstall) {
  // Shares the prefix "prog" with the program folder, so a plain prefix comparison would kill its
  // engine too.
  const fs::path sibling = fs::path(dir_.path()) / "prog-old";
  ql::test::InstallFakeEngines(sibling);
  // Must outlive the checks below, since engines die with their launcher and the sibling's engine
  // has to be seen surviving.
  ProcessLauncher launcher;
  std::vector<UniqueFd> outputs;  // kept open: the engines must not die of a broken pipe
  auto spawn = [&](const fs::path& program) {
    ProcessLauncher::Spec spec;
    spec.program = program.string();
    spec.args = {"-c", config_};
    spec.extraEnv = {"QL_FAKE_ENGINE_IGNORE_TERM=1"};
    auto r = launcher.Launch(spec);
    EXPECT_TRUE(r.error.empty()) << r.error;
    outputs.push_back(std::move(r.output));
    return r.pid;
  };
  const pid_t ours = spawn(program_ / "xray");
  const pid_t oursToo = spawn(program_ / "sing-box");
  const pid_t theirs = spawn(sibling / "xray");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(KillOrphanEngines(program_.string(), {"sing-box", "xray"}), 2);
  EXPECT_TRUE(ChildEndsWithin(ours, std::chrono::seconds(10)));
  EXPECT_TRUE(ChildEndsWithin(oursToo, std::chrono::seconds(10)));
  // Runs for the full 300 ms when all is well, as it has to see that nothing happens.
  EXPECT_FALSE(ChildEndsWithin(theirs, std::chrono::milliseconds(300)));
  kill(theirs, SIGKILL);
  EXPECT_TRUE(ChildEndsWithin(theirs, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace ql::helper
