#include "app/core/myserver/id_value_entries.h"

#include <algorithm>

namespace ql {

IdValueEntries IdValueEntries::parse(const StringList& entries) {
  IdValueEntries out;
  for (const std::string& entry : entries) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    out.put(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

StringList IdValueEntries::format() const {
  StringList out;
  out.reserve(pairs_.size());
  for (const auto& [id, value] : pairs_) out.push_back(id + "=" + value);
  return out;
}

void IdValueEntries::put(std::string id, std::string value) {
  auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == id; });
  if (it != pairs_.end()) {
    it->second = std::move(value);
  } else {
    pairs_.emplace_back(std::move(id), std::move(value));
  }
}

bool IdValueEntries::remove(std::string_view id) {
  return std::erase_if(pairs_, [&](const Pair& p) { return p.first == id; }) > 0;
}

const std::string* IdValueEntries::find(std::string_view id) const {
  auto it = std::find_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.first == id; });
  return it == pairs_.end() ? nullptr : &it->second;
}

}  // namespace ql
