#include "app/core/network/billing_json.h"

#include "app/core/network/billing_api_exception.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace ql::billing_json {
namespace {

const Json* member(const Json& object, const char* key) {
  expectObject(object, "record");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw BillingFormatError(std::string("\"") + key + "\" must be " + expected);
}

// A number as a 64-bit integer, fractions cut off. A number no such integer
// can hold is refused rather than wrapped or converted with undefined results.
qint64 toInt(const Json& value, const char* key) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      wrongType(key, "a number in the integer range");
    }
    return static_cast<qint64>(u);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; every finite double below it and at or
    // above -2^63 converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= kLimit || d < -kLimit) {
      wrongType(key, "a number in the integer range");
    }
    return static_cast<qint64>(d);
  }
  wrongType(key, "a number");
}

}  // namespace

void expectObject(const Json& value, const char* what) {
  if (!value.is_object()) throw BillingFormatError(std::string(what) + " must be a JSON object");
}

QString requiredText(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) wrongType(key, "text");
  return QString::fromStdString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key, "text or absent");
  return QString::fromStdString(v->get<std::string>());
}

QString textOr(const Json& object, const char* key, const QString& fallback) {
  return optionalText(object, key).value_or(fallback);
}

qint64 requiredInt(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) wrongType(key, "a number");
  return toInt(*v, key);
}

std::optional<qint64> optionalInt(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  return toInt(*v, key);
}

qint64 intOr(const Json& object, const char* key, qint64 fallback) {
  return optionalInt(object, key).value_or(fallback);
}

bool boolOr(const Json& object, const char* key, bool fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) wrongType(key, "true or false");
  return v->get<bool>();
}

bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const Json& requiredObject(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_object()) wrongType(key, "a JSON object");
  return *v;
}

const Json& requiredList(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_array()) wrongType(key, "a list");
  return *v;
}

}  // namespace ql::billing_json
