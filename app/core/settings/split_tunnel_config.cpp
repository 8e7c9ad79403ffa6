/*
 * Converts the split-tunnel settings to and from their stored JSON object and to printable text,
 * and hashes them. Writing and reading use the same two mode names, so a stored mode comes back
 * unchanged. Reading starts from a default configuration, fills in the fields that are present and
 * throws at the first bad one, so a half-read configuration is not returned.
 */
#include "app/core/settings/split_tunnel_config.h"

#include "app/core/storage/storage_error.h"

#include <functional>

namespace ql {

using Json = nlohmann::ordered_json;

std::string_view splitTunnelModeName(SplitTunnelMode mode) {
  return mode == SplitTunnelMode::include ? "include" : "exclude";
}

std::string toString(SplitTunnelMode mode) { return "SplitTunnelMode." + std::string(splitTunnelModeName(mode)); }

Json SplitTunnelConfig::toJson() const {
  Json j = Json::object();
  j["enabled"] = enabled_;
  j["mode"] = splitTunnelModeName(mode_);
  j["packages"] = packages_;
  return j;
}

SplitTunnelConfig SplitTunnelConfig::fromJson(const Json& object) {
  if (!object.is_object()) throw TypeError("split tunnel: stored value is not an object");
  SplitTunnelConfig c;
  if (auto it = object.find("enabled"); it != object.end() && !it->is_null()) {
    if (!it->is_boolean()) throw TypeError("split tunnel: \"enabled\" is not a boolean");
    c.enabled_ = it->get<bool>();
  }
  if (auto it = object.find("mode"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) throw TypeError("split tunnel: \"mode\" is not a text");
    // A reference into `object`, not a copy; it stays valid because `object` is not changed here.
    const auto& m = it->get_ref<const std::string&>();
    if (m == "exclude") {
      c.mode_ = SplitTunnelMode::exclude;
    } else if (m == "include") {
      c.mode_ = SplitTunnelMode::include;
    } else {
      throw FormatError("split tunnel: unknown mode \"" + m + "\"");
    }
  }
  if (auto it = object.find("packages"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) throw TypeError("split tunnel: \"packages\" is not a list");
    for (const auto& p : *it) {
      if (!p.is_string()) throw TypeError("split tunnel: \"packages\" holds a value that is not a text");
      // Order and duplicates are kept as stored, since both count in operator==.
      c.packages_.push_back(p.get<std::string>());
    }
  }
  return c;
}

std::string SplitTunnelConfig::toString() const {
  std::string s = "SplitTunnelConfig(enabled: ";
  s += enabled_ ? "true" : "false";
  s += ", mode: " + ql::toString(mode_) + ", packages: [";
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    if (i) s += ", ";
    s += packages_[i];
  }
  s += "])";
  return s;
}

}  // namespace ql

std::size_t std::hash<ql::SplitTunnelConfig>::operator()(const ql::SplitTunnelConfig& c) const noexcept {
  std::size_t h = std::hash<bool>{}(c.enabled()) * 31 + static_cast<std::size_t>(c.mode());
  // The multiplication comes before the XOR, so position matters: [a, b] and [b, a], which are
  // unequal, will normally hash differently as well.
  for (const auto& p : c.packages()) h = h * 1'000'003 ^ std::hash<std::string>{}(p);
  return h;
}
