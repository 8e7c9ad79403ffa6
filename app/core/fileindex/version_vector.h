#pragma once

#include "app/core/state/clock.h"
#include "app/core/util/json.h"

#include <cstdint>
#include <map>
#include <string>

namespace ql {

enum class VvOrder { equal, older, newer, concurrent };

// Causal version of one path: a counter per device key (absent = 0). Counters
// are millisecond time stamps that still grow by at least 1 per bump when a
// device's clock runs behind.
class VersionVector {
 public:
  // Counters are millisecond time stamps: one above this (millions of years
  // ahead) or below zero comes from a faulty or hostile peer. A row carrying
  // one is refused, and the room above it keeps every bump from wrapping.
  static constexpr std::int64_t kMaxPlausibleCounter = std::int64_t(1) << 62;

  VersionVector() = default;
  explicit VersionVector(std::map<std::string, std::int64_t> counters) : counters_(std::move(counters)) {}

  const std::map<std::string, std::int64_t>& counters() const { return counters_; }
  std::int64_t operator[](const std::string& key) const;
  bool empty() const { return counters_.empty(); }
  // Every counter within 0..kMaxPlausibleCounter.
  bool plausible() const;

  // The key's counter becomes the clock reading, or the old counter + 1 when
  // that is not smaller; a counter at the type's maximum stays there.
  VersionVector bump(const std::string& deviceKey, const Clock& clock = SystemClock::instance()) const;
  // Element-wise maximum.
  VersionVector merge(const VersionVector& other) const;
  VvOrder compareTo(const VersionVector& other) const;

  // Anything but an object is the empty vector; pairs whose value is not a
  // number are dropped, numbers are truncated to integers.
  static VersionVector fromJson(const OrderedJson& value);
  OrderedJson toJson() const;
  std::string toString() const;

  bool operator==(const VersionVector&) const = default;

 private:
  std::map<std::string, std::int64_t> counters_;
};

const char* toString(VvOrder order);

// A JSON number as a 64-bit integer, fractions dropped and values beyond the
// range clamped (a double outside the range has no defined conversion).
std::int64_t jsonToInt64(const OrderedJson& number);

// a + b held at the type's limits: sums of sizes a peer announces.
std::int64_t addSaturating(std::int64_t a, std::int64_t b);

}  // namespace ql
