#include "app/core/fileindex/version_vector.h"

#include <cmath>
#include <limits>

namespace ql {

std::int64_t jsonToInt64(const OrderedJson& number) {
  if (number.is_number_integer()) {
    if (number.is_number_unsigned()) {
      const auto u = number.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return number.get<std::int64_t>();
  }
  const double d = std::trunc(number.get<double>());
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool VersionVector::plausible() const {
  for (const auto& [key, counter] : counters_) {
    if (counter < 0 || counter > kMaxPlausibleCounter) return false;
  }
  return true;
}

std::int64_t VersionVector::operator[](const std::string& key) const {
  auto it = counters_.find(key);
  return it == counters_.end() ? 0 : it->second;
}

VersionVector VersionVector::bump(const std::string& deviceKey, const Clock& clock) const {
  auto copy = counters_;
  const std::int64_t old = (*this)[deviceKey];
  const std::int64_t now = clock.nowMs();
  const std::int64_t next = addSaturating(old, 1);
  copy[deviceKey] = next < now ? now : next;
  return VersionVector(std::move(copy));
}

VersionVector VersionVector::merge(const VersionVector& other) const {
  auto copy = counters_;
  for (const auto& [key, counter] : other.counters_) {
    auto it = copy.find(key);
    if (counter > (it == copy.end() ? 0 : it->second)) copy[key] = counter;
  }
  return VersionVector(std::move(copy));
}

VvOrder VersionVector::compareTo(const VersionVector& other) const {
  bool thisGreater = false;
  bool otherGreater = false;
  for (const auto& [key, counter] : counters_) {
    const std::int64_t theirs = other[key];
    if (counter > theirs) thisGreater = true;
    if (theirs > counter) otherGreater = true;
  }
  for (const auto& [key, counter] : other.counters_) {
    if (counters_.count(key)) continue;
    if (counter > 0) otherGreater = true;
    if (counter < 0) thisGreater = true;
  }
  if (thisGreater && otherGreater) return VvOrder::concurrent;
  if (thisGreater) return VvOrder::newer;
  if (otherGreater) return VvOrder::older;
  return VvOrder::equal;
}

VersionVector VersionVector::fromJson(const OrderedJson& value) {
  std::map<std::string, std::int64_t> counters;
  if (!value.is_object()) return {};
  for (const auto& [key, v] : value.items()) {
    if (v.is_number()) counters[key] = jsonToInt64(v);
  }
  return VersionVector(std::move(counters));
}

OrderedJson VersionVector::toJson() const {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, counter] : counters_) out[key] = counter;
  return out;
}

std::string VersionVector::toString() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, counter] : counters_) {
    if (!first) out += ", ";
    first = false;
    out += key + ": " + std::to_string(counter);
  }
  return out + "}";
}

const char* toString(VvOrder order) {
  switch (order) {
    case VvOrder::equal:
      return "equal";
    case VvOrder::older:
      return "older";
    case VvOrder::newer:
      return "newer";
    case VvOrder::concurrent:
      return "concurrent";
  }
  return "?";
}

}  // namespace ql
