#pragma once

// The planning half of the index-based sync, free of files and network: which
// device holds the winning record of every path, which paths this device
// needs, and what to do with a folder path.

#include "app/core/fileindex/index_entry.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql {

// Records by relative path.
using IndexRecords = std::map<std::string, IndexEntry>;

// Record a (from device da) beats record b (from device db): the newer
// version vector wins; equal vectors go to the greater device key as text
// ("d9" beats "d10"); concurrent vectors to the later action.
bool aWinsGlobal(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db);

// The later action wins (a tombstone's deletion time, else the last-write
// time); equal times go to the greater device key as text.
bool laterActionWins(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db);

// The winning record of one path and the device it came from (this device's
// own key for a local record).
struct GlobalEntry {
  IndexEntry entry;
  std::string device;
  bool operator==(const GlobalEntry&) const = default;
};

// A path whose winner lies on another device and differs from the local
// record.
struct GlobalNeed {
  std::string path;
  GlobalEntry winner;
  bool operator==(const GlobalNeed&) const = default;
};

// What to do with a folder path. `takeFile`: the winner is a live file where
// this device only knows a deleted folder, so the path is planned as a file.
enum class DirOp { none, mkdirLocal, rmLocal, takeFile };

// A folder path's plan, and what it records in the index at once.
struct DirPlan {
  enum class Record {
    none,
    merge,      // merge the winner's vector into the local record
    tombstone,  // record the winner's deletion (no local record)
  };
  DirOp op = DirOp::none;
  Record record = Record::none;
  bool operator==(const DirPlan&) const = default;
};

class GlobalIndex {
 public:
  using Source = std::pair<std::string, const IndexRecords*>;  // device key, its records

  // Considers the local records first, then each peer's in the order given;
  // a record replaces the holder of its path only when it beats it.
  // Tombstones take part like live records.
  static GlobalIndex compute(const std::string& own, const IndexRecords& local, const std::vector<Source>& peers);

  // Every winner from another device whose local record is missing or whose
  // version is not equal to the winner's, in path order.
  std::vector<GlobalNeed> needFor(const IndexRecords& local, const std::string& own) const;

  // The plan for a folder path where the local record (`mine`, null when
  // missing) or the winner `w` of device `wdev` is a folder.
  static DirPlan planDir(const IndexEntry* mine, const IndexEntry& w, const std::string& wdev, const std::string& own);

  const std::map<std::string, GlobalEntry>& winners() const { return winners_; }
  const GlobalEntry* find(const std::string& path) const;

 private:
  void consider(const std::string& path, const IndexEntry& record, const std::string& device);

  std::map<std::string, GlobalEntry> winners_;
};

}  // namespace ql
