#include "helper_service/service/helper_log.h"

#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace ql::helper {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

std::uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

TEST(HelperLog, RingKeepsTheLatestLinesOldestFirst) {
  HelperLog log;
  for (int i = 0; i < 401; ++i) log.WriteLogLine("helper", "line " + std::to_string(i));
  auto lines = log.Snapshot();
  ASSERT_EQ(lines.size(), 400u);
  EXPECT_EQ(lines.front(), "[helper] line 1");
  EXPECT_EQ(lines.back(), "[helper] line 400");
}

TEST(HelperLog, LinesGoToTheFileAppendedToWhatWasThere) {
  TempDir dir;
  {
    // The log may hold connection details: a new file is not readable by
    // other accounts.
    HelperLog log(dir.path());
    log.WriteLogLine("helper", "first run");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("helper.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  {
    HelperLog log(dir.path());
    ASSERT_TRUE(log.FileOpen());
    log.WriteLogLine("helper", "service: server loop started");
    log.WriteLogLine("xray", "");
  }
  EXPECT_EQ(readFile(dir.file("helper.log")), "[helper] first run\n[helper] service: server loop started\n[xray] \n");
}

TEST(HelperLog, ClearEmptiesTheRingButNotTheFile) {
  TempDir dir;
  HelperLog log(dir.path());
  log.WriteLogLine("helper", "before");
  log.Clear();
  EXPECT_TRUE(log.Snapshot().empty());
  log.WriteLogLine("helper", "after");
  EXPECT_EQ(log.Snapshot(), std::vector<std::string>{"[helper] after"});
  EXPECT_EQ(readFile(dir.file("helper.log")), "[helper] before\n[helper] after\n");
}

TEST(HelperLog, NonAsciiTextIsKeptByteForByte) {
  TempDir dir;
  HelperLog log(dir.path());
  const std::string tag = "wgserver";
  const std::string text =
      "job: CreateJobObject \xd0\xbd\xd0\xb5 \xd1\x83\xd0\xb4\xd0\xb0\xd0\xbb\xd1\x81\xd1\x8f \xe2\x80\x94 "
      "\xf0\x9f\x94\x92";
  log.WriteLogLine(tag, text);
  EXPECT_EQ(log.Snapshot().at(0), "[" + tag + "] " + text);
  EXPECT_EQ(readFile(dir.file("helper.log")), "[" + tag + "] " + text + "\n");
}

// The file rotates when the bytes already there plus the new line and its
// line feed would pass 5 MiB; the line that triggers it opens the new file.
TEST(HelperLog, RotatesAtTheFiveMebibyteBoundary) {
  struct Case {
    std::uint64_t existing;
    bool rotates;
  } cases[] = {
      {5242869, false},  // 5242869 + 10 + 1 == 5242880: still fits
      {5242870, true},   // one byte more: rotated before the line is written
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string old(c.existing, 'o');
    writeFile(dir.file("helper.log"), old);
    writeFile(dir.file("helper.log.1"), "an older backup\n");
    {
      HelperLog log(dir.path());
      log.WriteLogLine("t", "abcdef");  // "[t] abcdef" is 10 bytes
    }
    if (c.rotates) {
      EXPECT_EQ(readFile(dir.file("helper.log")), "[t] abcdef\n") << c.existing;
      EXPECT_TRUE(readFile(dir.file("helper.log.1")) == old);
      EXPECT_EQ(fileSize(dir.file("helper.log.1")), c.existing);
    } else {
      EXPECT_EQ(fileSize(dir.file("helper.log")), c.existing + 11) << c.existing;
      EXPECT_EQ(readFile(dir.file("helper.log.1")), "an older backup\n");
    }
  }
}

// A single line longer than the limit goes into the file as it is. Rotating
// an empty file first would only replace the backup with nothing.
TEST(HelperLog, AnOverlongLineNeverReplacesTheBackupWithAnEmptyFile) {
  TempDir dir;
  writeFile(dir.file("helper.log.1"), "the previous backup\n");
  const std::string huge(HelperLog::kRotateBytes + 10, 'h');
  {
    HelperLog log(dir.path());
    log.WriteLogLine("xray", huge);
  }
  EXPECT_EQ(readFile(dir.file("helper.log.1")), "the previous backup\n");
  EXPECT_EQ(fileSize(dir.file("helper.log")), huge.size() + 8);
  {
    // The next line rotates the overlong one into the backup as usual.
    HelperLog log(dir.path());
    log.WriteLogLine("helper", "next");
  }
  EXPECT_EQ(fileSize(dir.file("helper.log.1")), huge.size() + 8);
  EXPECT_EQ(readFile(dir.file("helper.log")), "[helper] next\n");
}

TEST(HelperLog, RotationCountsTheLinesWrittenInThisRun) {
  TempDir dir;
  HelperLog log(dir.path());
  // 1023 bytes of text + "[h] " + line feed = 1028 bytes per line.
  const std::string text(1023, 'x');
  const std::uint64_t perLine = 1028;
  const std::uint64_t fitting = HelperLog::kRotateBytes / perLine;
  for (std::uint64_t i = 0; i < fitting; ++i) log.WriteLogLine("h", text);
  // A last line that fills the file to exactly 5 MiB still goes in.
  const std::uint64_t rest = HelperLog::kRotateBytes - fitting * perLine;
  log.WriteLogLine("h", std::string(rest - 5, 'y'));
  EXPECT_EQ(fileSize(dir.file("helper.log")), HelperLog::kRotateBytes);
  EXPECT_FALSE(std::filesystem::exists(dir.file("helper.log.1")));
  log.WriteLogLine("h", "next");
  EXPECT_EQ(fileSize(dir.file("helper.log.1")), HelperLog::kRotateBytes);
  EXPECT_EQ(readFile(dir.file("helper.log")), "[h] next\n");
}

TEST(HelperLog, UnopenableFileLeavesTheRingWorking) {
  TempDir dir;
  HelperLog log(dir.file("no-such-folder"));
  EXPECT_FALSE(log.FileOpen());
  log.WriteLogLine("helper", "still kept");
  EXPECT_EQ(log.Snapshot(), std::vector<std::string>{"[helper] still kept"});
}

TEST(HelperLog, ConcurrentWritersNeverSplitOrLoseALine) {
  TempDir dir;
  HelperLog log(dir.path());
  constexpr int kThreads = 8;
  constexpr int kLines = 1500;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      auto lines = log.Snapshot();
      ASSERT_LE(lines.size(), HelperLog::kRingLines);
      for (const auto& l : lines) ASSERT_TRUE(l.starts_with("[w") && l.ends_with("pp")) << l;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.WriteLogLine("w" + std::to_string(t), std::to_string(i) + " " + std::string(50, 'p'));
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_EQ(log.Snapshot().size(), HelperLog::kRingLines);
  std::istringstream in(readFile(dir.file("helper.log")));
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    // Whole lines only: "[wT] N " followed by exactly the 50 filler bytes.
    ASSERT_TRUE(line.starts_with("[w")) << line;
    ASSERT_EQ(line.find('p'), line.size() - 50) << line;
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace ql::helper
