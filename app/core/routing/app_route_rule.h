#pragma once

#include "app/core/util/errors.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Where a per-application route rule sends the application's traffic.
enum class RouteTarget { server, direct, block, useDefault };

std::string_view routeTargetName(RouteTarget target);
// The member with that exact name, or nothing.
std::optional<RouteTarget> routeTargetFromName(std::string_view name);

// Stored route rules that cannot be decoded. A FormatError, so callers that
// handle any undecodable stored value catch it too.
class RouteRulesFormatError : public FormatError {
 public:
  using FormatError::FormatError;
};

// One per-application route rule.
struct AppRouteRule {
  std::string packageName;  // the program identifier
  std::int64_t uid = 0;     // the application's numeric user identifier
  RouteTarget target = RouteTarget::useDefault;
  std::optional<std::string> serverId;  // set for RouteTarget::server

  // {"packageName","uid","target","serverId"} in that order; serverId null
  // when there is none.
  nlohmann::ordered_json toJson() const;
  // Requires "packageName" text, "uid" a number (taken as an integer) and
  // "target" one of the member names; throws RouteRulesFormatError otherwise.
  static AppRouteRule fromJson(const nlohmann::ordered_json& json);

  bool operator==(const AppRouteRule&) const = default;
};

// The JSON array text of the rules, in order.
std::string encodeRouteRules(const std::vector<AppRouteRule>& rules);

// Decodes a stored rule list. An empty text is the empty list; malformed
// text, a value that is not an array, or one malformed element throws
// RouteRulesFormatError.
std::vector<AppRouteRule> decodeRouteRules(std::string_view text);

// The lenient form for building a connection: undecodable elements are
// skipped and described in `skipped` (one line each) so the caller can log
// them; text that is not a JSON array at all gives the empty list and one
// line. Never throws.
std::vector<AppRouteRule> decodeRouteRulesSkippingBad(std::string_view text, std::vector<std::string>& skipped);

}  // namespace ql
