#include "app/core/myserver/record_json.h"

#include "app/core/util/errors.h"

#include <cmath>
#include <limits>

namespace ql::myserver {
namespace {

const OrderedJson* present(const OrderedJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(std::string_view record, const char* key, const char* expected, const OrderedJson& got) {
  throw TypeError(std::string(record) + ": \"" + key + "\" must be " + expected + ", not " + got.type_name());
}

}  // namespace

void readText(const OrderedJson& object, const char* key, std::string& out, std::string_view record) {
  const OrderedJson* v = present(object, key);
  if (!v) return;
  if (!v->is_string()) wrongType(record, key, "a string", *v);
  out = v->get<std::string>();
}

void readInt(const OrderedJson& object, const char* key, std::int64_t& out, std::string_view record) {
  const OrderedJson* v = present(object, key);
  if (!v) return;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      wrongType(record, key, "a number in the 64-bit range", *v);
    out = static_cast<std::int64_t>(u);
  } else if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
  } else if (v->is_number_float()) {
    const double t = std::trunc(v->get<double>());
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
      wrongType(record, key, "a number in the 64-bit range", *v);
    out = static_cast<std::int64_t>(t);
  } else {
    wrongType(record, key, "a number", *v);
  }
}

void readBool(const OrderedJson& object, const char* key, bool& out, std::string_view record) {
  const OrderedJson* v = present(object, key);
  if (!v) return;
  if (!v->is_boolean()) wrongType(record, key, "true or false", *v);
  out = v->get<bool>();
}

void requireObject(const OrderedJson& value, std::string_view record) {
  if (!value.is_object()) throw TypeError(std::string(record) + ": expected a JSON object, not " + value.type_name());
}

std::string compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string pretty(const OrderedJson& value) {
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace ql::myserver
