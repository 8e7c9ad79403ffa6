#include "app/core/sync/global_index.h"

namespace ql {

namespace {

std::int64_t actionTime(const IndexEntry& e) { return e.deleted ? e.deletedAtMs : e.mtimeMs; }

}  // namespace

bool laterActionWins(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db) {
  const std::int64_t ta = actionTime(a);
  const std::int64_t tb = actionTime(b);
  if (ta != tb) return ta > tb;
  return da > db;
}

bool aWinsGlobal(const IndexEntry& a, const std::string& da, const IndexEntry& b, const std::string& db) {
  switch (a.version.compareTo(b.version)) {
    case VvOrder::newer:
      return true;
    case VvOrder::older:
      return false;
    case VvOrder::equal:
      return da > db;
    case VvOrder::concurrent:
      return laterActionWins(a, da, b, db);
  }
  return false;
}

void GlobalIndex::consider(const std::string& path, const IndexEntry& record, const std::string& device) {
  auto it = winners_.find(path);
  if (it == winners_.end()) {
    winners_.emplace(path, GlobalEntry{record, device});
    return;
  }
  if (aWinsGlobal(record, device, it->second.entry, it->second.device)) it->second = GlobalEntry{record, device};
}

GlobalIndex GlobalIndex::compute(const std::string& own, const IndexRecords& local, const std::vector<Source>& peers) {
  GlobalIndex global;
  for (const auto& [path, record] : local) global.consider(path, record, own);
  for (const auto& [device, records] : peers) {
    if (!records) continue;
    for (const auto& [path, record] : *records) global.consider(path, record, device);
  }
  return global;
}

std::vector<GlobalNeed> GlobalIndex::needFor(const IndexRecords& local, const std::string& own) const {
  std::vector<GlobalNeed> needs;
  for (const auto& [path, winner] : winners_) {
    if (winner.device == own) continue;
    const auto mine = local.find(path);
    if (mine != local.end() && mine->second.version.compareTo(winner.entry.version) == VvOrder::equal) continue;
    needs.push_back(GlobalNeed{path, winner});
  }
  return needs;
}

const GlobalEntry* GlobalIndex::find(const std::string& path) const {
  const auto it = winners_.find(path);
  return it == winners_.end() ? nullptr : &it->second;
}

DirPlan GlobalIndex::planDir(const IndexEntry* mine, const IndexEntry& w, const std::string& wdev,
                             const std::string& own) {
  if (!mine) {
    if (!w.deleted) return {DirOp::mkdirLocal, DirPlan::Record::none};
    return {DirOp::none, DirPlan::Record::tombstone};
  }
  const bool mineLive = !mine->deleted;
  const bool wLive = !w.deleted;
  // A file and a folder under one path are left alone.
  if (mineLive && wLive && mine->isDir != w.isDir) return {};
  if (mineLive == wLive) return {DirOp::none, DirPlan::Record::merge};
  const VvOrder order = mine->version.compareTo(w.version);
  if (order == VvOrder::equal || order == VvOrder::newer) return {};
  if (order == VvOrder::concurrent && laterActionWins(*mine, own, w, wdev)) return {};
  // A folder deleted here against a newer live file: making a folder would
  // record the file's vector on it, and the two devices would never agree.
  if (wLive && !w.isDir) return {DirOp::takeFile, DirPlan::Record::none};
  return {wLive ? DirOp::mkdirLocal : DirOp::rmLocal, DirPlan::Record::none};
}

}  // namespace ql
