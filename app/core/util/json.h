#pragma once

#include <nlohmann/json.hpp>

namespace ql {

// JSON whose objects keep their keys in insertion order. Use it for every
// object whose key order is part of a format (stored servers, engine
// configuration); QJsonObject sorts keys and must not be used there.
using OrderedJson = nlohmann::ordered_json;

}  // namespace ql
