#pragma once

#include "app/core/storage/prefs_store.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

// An insertion-ordered map from own-server id to a value, kept in the
// preferences as a list of "id=value" entries (the home LAN subnets and the
// LAN probes of the own servers).
class IdValueEntries {
 public:
  using Pair = std::pair<std::string, std::string>;

  IdValueEntries() = default;
  // Each entry is split at its first "=": an entry without "=", or with "="
  // first, is skipped; further "=" stay in the value. A later entry for the
  // same id replaces the value and keeps the place of the first.
  static IdValueEntries parse(const StringList& entries);
  // One "id=value" entry per pair, in map order.
  StringList format() const;

  // Replaces the value in place, or appends the pair.
  void put(std::string id, std::string value);
  // False when the id is absent.
  bool remove(std::string_view id);
  const std::string* find(std::string_view id) const;

  const std::vector<Pair>& pairs() const { return pairs_; }
  bool empty() const { return pairs_.empty(); }
  bool operator==(const IdValueEntries&) const = default;

 private:
  std::vector<Pair> pairs_;
};

}  // namespace ql
