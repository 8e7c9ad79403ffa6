#pragma once

#include <optional>
#include <string>

namespace ql {

// A place the mock-location feature reports instead of the real position.
struct MockLocation {
  std::string name;
  double lat = 0;  // degrees
  double lng = 0;  // degrees

  // The JSON text {"name","lat","lng"}.
  static std::string encode(const MockLocation& location);
  // Nothing for an absent or empty text or any decoding error; a missing or
  // null "name" reads as empty, "lat" and "lng" must be numbers.
  static std::optional<MockLocation> decode(const std::optional<std::string>& text);

  // Both coordinates less than 1e-6 degrees apart (exactly 1e-6 is another
  // spot). Places are compared this way, never by name.
  bool sameSpot(const MockLocation& other) const;
  // "name (lat, lng)" with four decimals.
  std::string toString() const;
  // "lat, lng" with four decimals, as the screens show a place's position.
  std::string coordinates() const;

  bool operator==(const MockLocation&) const = default;
};

}  // namespace ql
