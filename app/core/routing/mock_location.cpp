/*
 * Stores a mock location as JSON text, reads it back, compares places and formats them for
 * display. Decoding is all or nothing: a bad field yields no location, not a partly filled one.
 */
#include "app/core/routing/mock_location.h"

#include "app/core/util/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace ql {

std::string MockLocation::encode(const MockLocation& location) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["name"] = location.name;
  // A non-finite coordinate is dumped as null, which decode then refuses.
  j["lat"] = location.lat;
  j["lng"] = location.lng;
  return j.dump();
}

std::optional<MockLocation> MockLocation::decode(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const auto j = parseJsonText<nlohmann::json>(*text);
  if (!j.is_object()) return std::nullopt;
  MockLocation loc;
  if (const auto n = j.find("name"); n != j.end() && !n->is_null()) {
    if (!n->is_string()) return std::nullopt;
    loc.name = n->get<std::string>();
  }
  const auto lat = j.find("lat");
  const auto lng = j.find("lng");
  if (lat == j.end() || lng == j.end() || !lat->is_number() || !lng->is_number()) return std::nullopt;
  loc.lat = lat->get<double>();
  loc.lng = lng->get<double>();
  return loc;
}

bool MockLocation::sameSpot(const MockLocation& other) const {
  // Latitudes 55.7512 and 55.7512005 differ by 5e-7 and so match.
  return std::fabs(lat - other.lat) < 1e-6 && std::fabs(lng - other.lng) < 1e-6;
}

namespace {

// Four decimals with a point whatever the process's locale.
std::string fourDecimals(double value) {
  // The largest double has 309 digits before the point; with sign, point and four decimals that is
  // 315 characters, so the conversion always fits.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  return std::string(buffer, r.ptr);
}

}  // namespace

std::string MockLocation::coordinates() const { return fourDecimals(lat) + ", " + fourDecimals(lng); }

std::string MockLocation::toString() const { return name + " (" + coordinates() + ")"; }

}  // namespace ql
