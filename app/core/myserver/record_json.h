#pragma once

// Readers of the own servers' stored records: every key is optional (a
// missing or null value keeps the default), a value of the wrong JSON type
// throws TypeError, which makes the whole record unreadable.

#include "app/core/util/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ql::myserver {

void readText(const OrderedJson& object, const char* key, std::string& out, std::string_view record);
// Any JSON number, truncated toward zero; one beyond 64 bits is refused.
void readInt(const OrderedJson& object, const char* key, std::int64_t& out, std::string_view record);
void readBool(const OrderedJson& object, const char* key, bool& out, std::string_view record);
// Throws TypeError unless `value` is an object.
void requireObject(const OrderedJson& value, std::string_view record);

// The compact text form ("{"a":1}"); invalid UTF-8 is written as U+FFFD so
// that encoding never fails.
std::string compact(const OrderedJson& value);
// Two spaces per level, as the engines' configuration files are written.
std::string pretty(const OrderedJson& value);

}  // namespace ql::myserver
