#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

// JSON whose objects keep their keys in insertion order. Use it for every
// object whose key order is part of a format (stored servers, engine
// configuration); QJsonObject sorts keys and must not be used there.
using OrderedJson = nlohmann::ordered_json;

// True when arrays and objects in `value` nest more than `limit` levels
// deep (a scalar is level 0, [1] level 1). Walks without recursion. Check
// this before dump() on a value that came from outside: dump() recurses once
// per level, so a value nested a few hundred thousand levels exhausts the
// stack.
inline bool nestsDeeperThan(const OrderedJson& value, std::size_t limit) {
  std::vector<std::pair<const OrderedJson*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

// True when arrays and objects in the JSON text `text` nest more than
// `limit` levels deep (counting brackets outside strings; the text need not
// be valid). Check this before parsing text that came from outside into an
// OrderedJson: when a deeply nested value is followed by a sibling key, the
// ordered object copies it recursively while parsing and exhausts the stack.
inline bool textNestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// How deep a JSON text from outside or from disk may nest: far deeper than
// anything this program writes or reads (a few levels), far shallower than
// what exhausts the stack when the parsed value is copied or written out.
inline constexpr std::size_t kMaxJsonNesting = 64;

// Parses a JSON text that came from outside or from disk. A text that is not
// JSON, or nests deeper than `limit`, gives a discarded value
// (`is_discarded()`); callers that tell the two apart check
// textNestsDeeperThan first.
template <class Json = OrderedJson>
Json parseJsonText(std::string_view text, std::size_t limit = kMaxJsonNesting) {
  if (textNestsDeeperThan(text, limit)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace ql
