#pragma once

#include "app/core/fileindex/file_status.h"
#include "app/core/state/error_notes.h"
#include "tests/app/core/fileindex/index_fixture.h"
#include "tests/support/recording_notes.h"

#include <QDateTime>

#include <filesystem>
#include <vector>

namespace ql::test {

// A shared root with files in it, the clock at the real time (files get
// real time stamps) and an index over the root.
class ScanFixture : public IndexFixture {
 protected:
  ScanFixture() { clock.set(QDateTime::currentMSecsSinceEpoch() + 60'000); }

  std::string abs(const std::string& rel) const { return rootDir + "/" + rel; }
  void file(const std::string& rel, const std::string& content = "content") {
    std::filesystem::create_directories(std::filesystem::path(abs(rel)).parent_path());
    std::ofstream(abs(rel), std::ios::binary) << content;
  }
  void folder(const std::string& rel) { std::filesystem::create_directories(abs(rel)); }
  void remove(const std::string& rel) { std::filesystem::remove_all(abs(rel)); }

  std::unique_ptr<FolderIndex> scanIndex(std::function<void(FolderIndex::Options&)> tweak = {}) {
    FolderIndex::Options o;
    o.supportDir = supportDir;
    o.clock = &clock;
    o.timers = &timers;
    o.hashes = hashes.get();
    o.notes = &notes;
    if (tweak) tweak(o);
    auto index = std::make_unique<FolderIndex>("d1", rootDir, o);
    waitFor(index->ensureLoaded());
    return index;
  }
  bool scan(FolderIndex& index) { return waitFor(index.scan()); }

  std::vector<std::string> livePaths(const FolderIndex& index) const {
    std::vector<std::string> out;
    for (const auto& e : index.live()) out.push_back(e.path);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::size_t tombstones(const FolderIndex& index) const {
    std::size_t n = 0;
    for (const auto& e : index.entries()) n += e.deleted ? 1 : 0;
    return n;
  }

  RecordingNotes notes;
};

}  // namespace ql::test
