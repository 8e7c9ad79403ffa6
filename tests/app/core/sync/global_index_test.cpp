// Who wins a path, what this device needs and what happens to folders:
// pure tables, no files.

#include "app/core/sync/global_index.h"

#include "app/core/sync/indexed_sync_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ql {
namespace {

VersionVector vv(std::map<std::string, std::int64_t> counters) { return VersionVector(std::move(counters)); }

IndexEntry file(const std::string& path, VersionVector v, std::int64_t mtimeMs, const std::string& hash = "h") {
  IndexEntry e;
  e.path = path;
  e.version = std::move(v);
  e.mtimeMs = mtimeMs;
  e.size = 1;
  e.hash = hash;
  return e;
}

IndexEntry tombstone(const std::string& path, VersionVector v, std::int64_t deletedAtMs, bool isDir = false) {
  IndexEntry e;
  e.path = path;
  e.version = std::move(v);
  e.deleted = true;
  e.deletedAtMs = deletedAtMs;
  e.isDir = isDir;
  return e;
}

IndexEntry folder(const std::string& path, VersionVector v) {
  IndexEntry e;
  e.path = path;
  e.version = std::move(v);
  e.isDir = true;
  return e;
}

TEST(GlobalIndexRules, WinnerTable) {
  struct Case {
    const char* what;
    IndexEntry a;
    std::string da;
    IndexEntry b;
    std::string db;
    bool aWins;
  };
  const Case cases[] = {
      {"newer vector", file("p", vv({{"d1", 5}}), 1), "d1", file("p", vv({{"d1", 4}}), 9), "d2", true},
      {"older vector", file("p", vv({{"d1", 4}}), 9), "d1", file("p", vv({{"d1", 5}}), 1), "d2", false},
      {"equal vectors, d9 over d10", file("p", vv({{"d1", 5}}), 1), "d9", file("p", vv({{"d1", 5}}), 9), "d10", true},
      {"equal vectors, d10 under d9", file("p", vv({{"d1", 5}}), 9), "d10", file("p", vv({{"d1", 5}}), 1), "d9", false},
      {"concurrent, later edit", file("p", vv({{"d1", 5}}), 200), "d1", file("p", vv({{"d2", 5}}), 100), "d2", true},
      {"concurrent, earlier edit", file("p", vv({{"d1", 5}}), 100), "d9", file("p", vv({{"d2", 5}}), 200), "d2", false},
      {"concurrent, same time, greater key", file("p", vv({{"d1", 5}}), 100), "d3", file("p", vv({{"d2", 5}}), 100),
       "d20", true},
      {"concurrent, deletion after the edit", tombstone("p", vv({{"d1", 5}}), 300), "d1",
       file("p", vv({{"d2", 5}}), 200), "d2", true},
      {"concurrent, deletion before the edit", tombstone("p", vv({{"d1", 5}}), 100), "d1",
       file("p", vv({{"d2", 5}}), 200), "d2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(aWinsGlobal(c.a, c.da, c.b, c.db), c.aWins);
    EXPECT_EQ(IndexedSyncService::aWinsGlobal(c.a, c.da, c.b, c.db), c.aWins);
  }
}

TEST(GlobalIndexRules, LaterActionTable) {
  struct Case {
    IndexEntry a;
    std::string da;
    IndexEntry b;
    std::string db;
    bool aWins;
  };
  const Case cases[] = {
      {file("p", {}, 2000), "d1", file("p", {}, 1000), "d2", true},
      {file("p", {}, 1000), "d9", file("p", {}, 2000), "d1", false},
      {file("p", {}, 1000), "d9", file("p", {}, 1000), "d10", true},
      {file("p", {}, 1000), "d10", file("p", {}, 1000), "d9", false},
      // A tombstone acts at its deletion time, not its (zero) write time.
      {tombstone("p", {}, 1500), "d1", file("p", {}, 1000), "d2", true},
      {file("p", {}, 1600), "d1", tombstone("p", {}, 1500), "d2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(laterActionWins(c.a, c.da, c.b, c.db), c.aWins) << c.da << " vs " << c.db;
  }
}

TEST(GlobalIndexCompute, WinnersAcrossDevicesAndNeeds) {
  const IndexRecords local = {
      {"same.txt", file("same.txt", vv({{"d1", 3}}), 10)},
      {"mine-newer.txt", file("mine-newer.txt", vv({{"d1", 9}}), 10)},
      {"theirs-newer.txt", file("theirs-newer.txt", vv({{"d1", 1}}), 10)},
      {"tie.txt", file("tie.txt", vv({{"d1", 2}}), 10, "local")},
      {"gone.txt", file("gone.txt", vv({{"d1", 1}}), 10)},
  };
  const IndexRecords d2 = {
      {"same.txt", file("same.txt", vv({{"d1", 3}}), 10)},
      {"mine-newer.txt", file("mine-newer.txt", vv({{"d1", 8}}), 10)},
      {"theirs-newer.txt", file("theirs-newer.txt", vv({{"d1", 1}, {"d2", 4}}), 10)},
      {"tie.txt", file("tie.txt", vv({{"d1", 2}}), 10, "from d2")},
      {"new.txt", file("new.txt", vv({{"d2", 1}}), 10)},
  };
  const IndexRecords d10 = {
      {"theirs-newer.txt", file("theirs-newer.txt", vv({{"d1", 1}, {"d2", 4}, {"d10", 1}}), 10)},
      {"tie.txt", file("tie.txt", vv({{"d1", 2}}), 10, "from d10")},
      {"gone.txt", tombstone("gone.txt", vv({{"d1", 1}, {"d10", 7}}), 50)},
  };
  const GlobalIndex g = GlobalIndex::compute("d1", local, {{"d2", &d2}, {"d10", &d10}});
  const std::map<std::string, std::string> winnerDevice = {
      {"same.txt", "d2"},           // equal vectors: "d2" > "d1"
      {"mine-newer.txt", "d1"},     //
      {"theirs-newer.txt", "d10"},  // dominates both
      {"tie.txt", "d2"},            // "d2" > "d10" > "d1" as text
      {"gone.txt", "d10"},          // a tombstone wins like a record
      {"new.txt", "d2"},            //
  };
  ASSERT_EQ(g.winners().size(), winnerDevice.size());
  for (const auto& [path, device] : winnerDevice) {
    ASSERT_TRUE(g.find(path)) << path;
    EXPECT_EQ(g.find(path)->device, device) << path;
  }
  EXPECT_EQ(g.find("tie.txt")->entry.hash, "from d2");
  EXPECT_TRUE(g.find("gone.txt")->entry.deleted);

  // Winners of this device and equal vectors need nothing ("same.txt" and
  // "tie.txt" won elsewhere with the vector this device already has).
  std::vector<std::string> needed;
  for (const auto& need : g.needFor(local, "d1")) needed.push_back(need.path);
  EXPECT_EQ(needed, (std::vector<std::string>{"gone.txt", "new.txt", "theirs-newer.txt"}));
}

TEST(GlobalIndexCompute, PeerOrderDoesNotChangeTheWinner) {
  const IndexRecords empty;
  const IndexRecords a = {{"p", file("p", vv({{"d2", 5}}), 100, "a")}};
  const IndexRecords b = {{"p", file("p", vv({{"d3", 5}}), 100, "b")}};
  const auto one = GlobalIndex::compute("d1", empty, {{"d2", &a}, {"d3", &b}});
  const auto two = GlobalIndex::compute("d1", empty, {{"d3", &b}, {"d2", &a}});
  EXPECT_EQ(one.find("p")->device, "d3");
  EXPECT_EQ(two.find("p")->device, "d3");
}

TEST(GlobalIndexPlan, FolderPlanTable) {
  using R = DirPlan::Record;
  struct Case {
    const char* what;
    std::optional<IndexEntry> mine;
    IndexEntry w;
    DirPlan plan;
  };
  const Case cases[] = {
      {"new folder", std::nullopt, folder("f", vv({{"d2", 1}})), {DirOp::mkdirLocal, R::none}},
      {"unknown deleted folder", std::nullopt, tombstone("f", vv({{"d2", 2}}), 5, true), {DirOp::none, R::tombstone}},
      {"file here, folder there", file("f", vv({{"d1", 1}}), 1), folder("f", vv({{"d2", 1}})), {}},
      {"folder here, file there", folder("f", vv({{"d1", 1}})), file("f", vv({{"d2", 1}}), 1), {}},
      {"both folders", folder("f", vv({{"d1", 1}})), folder("f", vv({{"d2", 1}})), {DirOp::none, R::merge}},
      {"both deleted",
       tombstone("f", vv({{"d1", 1}}), 1, true),
       tombstone("f", vv({{"d2", 1}}), 2, true),
       {DirOp::none, R::merge}},
      {"deleted there after ours",
       folder("f", vv({{"d1", 1}})),
       tombstone("f", vv({{"d1", 1}, {"d2", 1}}), 9, true),
       {DirOp::rmLocal, R::none}},
      {"ours newer than their deletion",
       folder("f", vv({{"d1", 2}, {"d2", 1}})),
       tombstone("f", vv({{"d2", 1}}), 9, true),
       {}},
      {"same vector", folder("f", vv({{"d1", 1}})), tombstone("f", vv({{"d1", 1}}), 9, true), {}},
      {"concurrent, their deletion later",
       folder("f", vv({{"d1", 1}})),
       tombstone("f", vv({{"d2", 1}}), 9, true),
       {DirOp::rmLocal, R::none}},
      {"concurrent, deleted here later", tombstone("f", vv({{"d1", 1}}), 9, true), folder("f", vv({{"d2", 1}})), {}},
      {"made again there",
       tombstone("f", vv({{"d1", 1}}), 9, true),
       folder("f", vv({{"d1", 1}, {"d2", 1}})),
       {DirOp::mkdirLocal, R::none}},
      {"folder deleted here, newer file there",
       tombstone("f", vv({{"d1", 1}}), 9, true),
       file("f", vv({{"d1", 1}, {"d2", 1}}), 1),
       {DirOp::takeFile, R::none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GlobalIndex::planDir(c.mine ? &*c.mine : nullptr, c.w, "d2", "d1"), c.plan);
  }
}

TEST(ConflictNames, Table) {
  struct Case {
    std::string path;
    int copy;
    std::string name;
  };
  const Case cases[] = {
      {"report.pdf", 1, "report.sync-conflict-d4.pdf"},
      {"notes.txt", 1, "notes.sync-conflict-d4.txt"},
      {"archive.tar.gz", 1, "archive.tar.sync-conflict-d4.gz"},
      {".env", 1, ".env.sync-conflict-d4"},
      {"Makefile", 1, "Makefile.sync-conflict-d4"},
      {"docs/a.txt", 1, "docs/a.sync-conflict-d4.txt"},
      {"docs.v2/Makefile", 1, "docs.v2/Makefile.sync-conflict-d4"},
      {"отчёт.docx", 1, "отчёт.sync-conflict-d4.docx"},
      {"docs/a.txt", 2, "docs/a.sync-conflict-d4-2.txt"},
      {"Makefile", 3, "Makefile.sync-conflict-d4-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexedSyncService::conflictNameFor(c.path, "d4", c.copy), c.name);
}

}  // namespace
}  // namespace ql
