/*
 * Writes through the real log functions into a private home and reads the file back as plain text.
 * UiLog appends one line per call to the file named by UiLogPath, creating its folder when needed.
 * The environment picks the folder and the lowest level written, and the file's size before a
 * write decides whether it grows or starts again.
 */
#include "host/application/ui_log.h"

#include "tests/host/host_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace ql::host {
namespace {

using test::PrivateHome;
using test::readFile;
using test::writeFile;

TEST(UiLog, AppendsUpToTwoMebibytesAndStartsAgainAboveThat) {
  PrivateHome home;
  const std::string path = home.tmp.file("log/ui.log");
  struct Case {
    std::size_t size;
    bool truncated;
  } cases[] = {{0, false}, {kUiLogMaxBytes - 1, false}, {kUiLogMaxBytes, false}, {kUiLogMaxBytes + 1, true}};
  // The size is checked before the line is added, so a file of exactly kUiLogMaxBytes still grows
  // past the limit by one line.
  for (const auto& c : cases) {
    writeFile(path, std::string(c.size, 'x'));
    UiLog("method=ping");
    std::string text = readFile(path);
    if (c.truncated) {
      EXPECT_EQ(text, "method=ping\n") << c.size;
    } else {
      // "method=ping" is 11 characters and the newline makes 12.
      EXPECT_EQ(text.size(), c.size + 12) << c.size;
      EXPECT_EQ(text.substr(c.size), "method=ping\n") << c.size;
    }
  }
}

TEST(UiLog, FolderIsCreatedAndFollowsTheStateFolderWithoutOverride) {
  PrivateHome home;
  ::unsetenv("QUILVPN_LOG_DIR");
  EXPECT_EQ(UiLogPath(), home.tmp.file("state") + "/quilvpn/ui.log");
  UiLog("a");
  UiLog("b");
  EXPECT_EQ(readFile(home.tmp.file("state/quilvpn/ui.log")), "a\nb\n");
}

TEST(UiLog, TheLevelVariableDecidesWhichLinesAreWritten) {
  struct Case {
    const char* setting;  // null: not set
    const char* written;
  } cases[] = {
      {nullptr, "info\nerror\n"},
      {"", "info\nerror\n"},
      {"info", "info\nerror\n"},
      {"verbose", "info\nerror\n"},
      {"debug", "debug\ninfo\nerror\n"},
      {"DEBUG", "info\nerror\n"},  // the words are lower case
      {"error", "error\n"},
  };
  for (const auto& c : cases) {
    // The variable is unset only after the last case, which is why the null case stands first.
    PrivateHome home;
    if (c.setting != nullptr) ::setenv("QUILVPN_UI_LOG_LEVEL", c.setting, 1);
    UiLogDebug("debug");
    UiLog("info");
    UiLogError("error");
    EXPECT_EQ(home.logText(), c.written) << (c.setting ? c.setting : "unset");
  }
  ::unsetenv("QUILVPN_UI_LOG_LEVEL");
}

TEST(UiLog, ConcurrentWritersKeepEveryLineWhole) {
  PrivateHome home;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) UiLog("thread=" + std::to_string(t) + " line=" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  auto lines = ql::helper::test::splitLines(home.logText());
  ASSERT_EQ(lines.size(), 200u);
  // 4 threads times 50 lines gives 200; a line torn by another writer would miss the prefix or
  // change the count.
  for (const auto& l : lines) EXPECT_EQ(l.rfind("thread=", 0), 0u) << l;
}

}  // namespace
}  // namespace ql::host
