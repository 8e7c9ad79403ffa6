#pragma once

// What one index-based pass decided, shared by its steps (internal to
// indexed_sync_service.cpp and indexed_sync_files.cpp).

#include "app/core/sync/global_index.h"
#include "app/core/sync/indexed_sync_service.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ql {

struct IndexedSyncService::Plan {
  std::string own;
  // The local records when the pass planned, tombstones included.
  IndexRecords local;
  // Each peer's records with safe paths only, in the peers' order.
  std::vector<IndexRecords> peerRecords;
  std::map<std::string, const GlobalPeer*> peerByDevice;
  GlobalIndex global;
  std::map<std::string, DirOp> dirs;
  // Live local files by content hash, for copies instead of downloads.
  std::unordered_multimap<std::string, std::string> byHash;
  // The file paths the workers take one by one.
  const std::vector<std::string>* files = nullptr;
  std::size_t cursor = 0;

  const IndexEntry* localRecord(const std::string& path) const {
    const auto it = local.find(path);
    return it == local.end() ? nullptr : &it->second;
  }
};

}  // namespace ql
