#pragma once

#include "app/core/fileindex/index_entry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ql {

// The folder index's records by relative path, in insertion order (the
// order of the index file and of the wire form). Replacing a record keeps
// its place; removing leaves a hole that is compacted away later.
class EntryMap {
 public:
  const IndexEntry* find(const std::string& path) const;
  // Inserts at the end, or replaces in place.
  void put(IndexEntry entry);
  bool erase(const std::string& path);
  void clear();
  std::size_t size() const { return byPath_.size(); }

  template <typename F>
  void forEach(F&& f) const {
    for (const auto& slot : slots_) {
      if (slot) f(*slot);
    }
  }
  std::vector<IndexEntry> all() const;

 private:
  std::vector<std::optional<IndexEntry>> slots_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::size_t holes_ = 0;
};

}  // namespace ql
