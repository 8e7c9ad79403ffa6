#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// How the listed applications relate to the tunnel.
enum class SplitTunnelMode {
  exclude,  // the listed applications bypass the tunnel
  include,  // only the listed applications use the tunnel
};

// "exclude" / "include".
std::string_view splitTunnelModeName(SplitTunnelMode mode);
// "SplitTunnelMode.exclude" / "SplitTunnelMode.include".
std::string toString(SplitTunnelMode mode);

// The split-tunnel settings. Immutable: the `with...` functions return a
// changed copy.
class SplitTunnelConfig {
 public:
  SplitTunnelConfig() = default;
  SplitTunnelConfig(bool enabled, SplitTunnelMode mode, std::vector<std::string> packages)
      : enabled_(enabled), mode_(mode), packages_(std::move(packages)) {}

  bool enabled() const { return enabled_; }
  SplitTunnelMode mode() const { return mode_; }
  // The chosen applications as the host names them, in the user's order;
  // duplicates possible.
  const std::vector<std::string>& packages() const { return packages_; }

  SplitTunnelConfig withEnabled(bool enabled) const { return {enabled, mode_, packages_}; }
  SplitTunnelConfig withMode(SplitTunnelMode mode) const { return {enabled_, mode, packages_}; }
  SplitTunnelConfig withPackages(std::vector<std::string> packages) const {
    return {enabled_, mode_, std::move(packages)};
  }

  bool operator==(const SplitTunnelConfig&) const = default;

  // {"enabled", "mode", "packages"} in that order.
  nlohmann::ordered_json toJson() const;
  // Strict: a value of the wrong JSON type (the object itself included)
  // throws TypeError, an unknown mode FormatError; missing or null fields
  // take their defaults; other keys are ignored.
  static SplitTunnelConfig fromJson(const nlohmann::ordered_json& object);

  // "SplitTunnelConfig(enabled: true, mode: SplitTunnelMode.exclude, packages: [a, b])"
  std::string toString() const;

 private:
  bool enabled_ = false;
  SplitTunnelMode mode_ = SplitTunnelMode::exclude;
  std::vector<std::string> packages_;
};

}  // namespace ql

template <>
struct std::hash<ql::SplitTunnelConfig> {
  std::size_t operator()(const ql::SplitTunnelConfig& c) const noexcept;
};
