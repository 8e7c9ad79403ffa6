#pragma once

#include "app/core/fileindex/index_entry.h"

#include <cstdint>
#include <map>
#include <string>

namespace ql {

// A peer's index as its sync endpoint sent it.
struct RemoteIndex {
  std::int64_t version = 0;
  std::map<std::string, IndexEntry> files;
  bool enc = false;  // the peer's server encrypts transfers end to end
};

}  // namespace ql
