#pragma once
// The helper service's one log: the most recent lines in memory (fetched and
// emptied over the control socket) and every line appended to "helper.log" in
// the data folder, rotated to a single backup "helper.log.1" at 5 MiB.
//
// The log mutex is a leaf lock: nothing else is locked or called while it is
// held, so any thread may log while holding any other lock of the service.

#include "common/unique_fd.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

class HelperLog {
 public:
  static constexpr std::size_t kRingLines = 400;
  static constexpr std::uint64_t kRotateBytes = 5u * 1024u * 1024u;

  // Ring only: nothing is written to disk.
  HelperLog() = default;
  // Opens "helper.log" in `dataDir` for appending; when that fails the log
  // keeps working with the ring alone.
  explicit HelperLog(const std::string& dataDir);
  HelperLog(const HelperLog&) = delete;
  HelperLog& operator=(const HelperLog&) = delete;

  // Adds "[tag] text" to the ring and, when the file is open, to the file
  // (followed by a line feed, flushed at once). Text is stored byte for byte.
  void WriteLogLine(std::string_view tag, std::string_view text);

  // The ring, oldest line first, without line feeds.
  std::vector<std::string> Snapshot() const;
  // Empties the ring; the file is not touched.
  void Clear();

  // Whether lines currently reach the file (false after a failed open).
  bool FileOpen() const;

 private:
  void RotateLocked();

  mutable std::mutex mutex_;
  std::deque<std::string> ring_;
  UniqueFd fd_;
  std::uint64_t bytes_ = 0;
  std::string path_;
  std::string backupPath_;
};

}  // namespace ql::helper
