#include "app/core/fileindex/entry_map.h"

namespace ql {

const IndexEntry* EntryMap::find(const std::string& path) const {
  auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : &*slots_[it->second];
}

void EntryMap::put(IndexEntry entry) {
  auto it = byPath_.find(entry.path);
  if (it != byPath_.end()) {
    slots_[it->second] = std::move(entry);
    return;
  }
  byPath_.emplace(entry.path, slots_.size());
  slots_.emplace_back(std::move(entry));
}

bool EntryMap::erase(const std::string& path) {
  auto it = byPath_.find(path);
  if (it == byPath_.end()) return false;
  slots_[it->second].reset();
  byPath_.erase(it);
  ++holes_;
  if (holes_ > 64 && holes_ * 2 > slots_.size()) {
    std::vector<std::optional<IndexEntry>> packed;
    packed.reserve(byPath_.size());
    for (auto& slot : slots_) {
      if (!slot) continue;
      byPath_[slot->path] = packed.size();
      packed.push_back(std::move(slot));
    }
    slots_ = std::move(packed);
    holes_ = 0;
  }
  return true;
}

void EntryMap::clear() {
  slots_.clear();
  byPath_.clear();
  holes_ = 0;
}

std::vector<IndexEntry> EntryMap::all() const {
  std::vector<IndexEntry> out;
  out.reserve(byPath_.size());
  forEach([&](const IndexEntry& e) { out.push_back(e); });
  return out;
}

}  // namespace ql
