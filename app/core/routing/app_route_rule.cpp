/*
 * Turns per-application route rules into stored JSON array text and back. Encoding writes each
 * rule through toJson; both decoders read each element through fromJson, so they accept exactly
 * the same rules. They differ in failure: the strict decoder lets the first error end the whole
 * call, while the lenient one records it and carries on. Both check the nesting depth before the
 * text reaches the parser.
 */
#include "app/core/routing/app_route_rule.h"

#include "app/core/util/json.h"

#include <array>
#include <cmath>
#include <limits>

namespace ql {
namespace {

// Serves both directions of the name lookup. The names are part of the stored format: changing one
// makes rules already saved under it fail with an unknown target. A new RouteTarget needs a row
// here, or it would be written as "useDefault".
constexpr std::array<std::pair<RouteTarget, std::string_view>, 4> kTargets{{
    {RouteTarget::server, "server"},
    {RouteTarget::direct, "direct"},
    {RouteTarget::block, "block"},
    {RouteTarget::useDefault, "useDefault"},
}};

// Expects a value already known to be a number, as fromJson checks first.
std::int64_t toInteger(const nlohmann::ordered_json& v) {
  // An unsigned value beyond the signed range would wrap to a negative uid.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw RouteRulesFormatError("route rule: \"uid\" is out of range");
  }
  // The library also reports unsigned values as integers here, so the range check above has to
  // come first.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double d = v.get<double>();
  // A fractional uid is cut to its integer part; values beyond the 64-bit
  // range cannot be a user identifier.
  if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) {
    throw RouteRulesFormatError("route rule: \"uid\" is out of range");
  }
  // The 9.2e18 bound lies just below 2^63 (about 9.223e18), so this cast cannot overflow: 10123.9
  // becomes 10123 and -1.5 becomes -1.
  return static_cast<std::int64_t>(std::trunc(d));
}

}  // namespace

std::string_view routeTargetName(RouteTarget target) {
  for (const auto& [t, name] : kTargets) {
    if (t == target) return name;
  }
  return "useDefault";
}

std::optional<RouteTarget> routeTargetFromName(std::string_view name) {
  for (const auto& [t, n] : kTargets) {
    if (n == name) return t;
  }
  return std::nullopt;
}

nlohmann::ordered_json AppRouteRule::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["packageName"] = packageName;
  j["uid"] = uid;
  j["target"] = std::string(routeTargetName(target));
  // The key is written even without a server, as null, so every stored rule has the same four
  // keys.
  j["serverId"] = serverId ? nlohmann::ordered_json(*serverId) : nlohmann::ordered_json(nullptr);
  return j;
}

AppRouteRule AppRouteRule::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw RouteRulesFormatError("route rule: not an object");
  const auto pkg = json.find("packageName");
  if (pkg == json.end() || !pkg->is_string()) {
    throw RouteRulesFormatError("route rule: \"packageName\" must be a text");
  }
  const auto uid = json.find("uid");
  if (uid == json.end() || !uid->is_number()) {
    throw RouteRulesFormatError("route rule: \"uid\" must be a number");
  }
  const auto target = json.find("target");
  std::optional<RouteTarget> t;
  // A missing, non-text or unknown target leaves `t` empty, so all three end in the same error
  // below.
  if (target != json.end() && target->is_string()) t = routeTargetFromName(target->get<std::string>());
  if (!t) throw RouteRulesFormatError("route rule: unknown \"target\"");

  AppRouteRule rule;
  rule.packageName = pkg->get<std::string>();
  rule.uid = toInteger(*uid);
  rule.target = *t;
  const auto sid = json.find("serverId");
  // Anything but a text, including the null that toJson writes, leaves serverId unset instead of
  // failing.
  if (sid != json.end() && sid->is_string()) rule.serverId = sid->get<std::string>();
  return rule;
}

std::string encodeRouteRules(const std::vector<AppRouteRule>& rules) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& r : rules) arr.push_back(r.toJson());
  return arr.dump();
}

// A text nested deeper than kMaxJsonNesting is refused before parsing:
// copying such a value recurses once per level and could exhaust the stack.
std::vector<AppRouteRule> decodeRouteRules(std::string_view text) {
  // Empty text is not valid JSON, so it must return before the parser would reject it.
  if (text.empty()) return {};
  if (textNestsDeeperThan(text, kMaxJsonNesting)) {
    throw RouteRulesFormatError("route rules: nested too deeply");
  }
  nlohmann::ordered_json arr;
  // Only the parser's own exceptions need translating; fromJson already throws
  // RouteRulesFormatError.
  try {
    arr = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw RouteRulesFormatError(std::string("route rules: malformed JSON: ") + e.what());
  }
  if (!arr.is_array()) throw RouteRulesFormatError("route rules: not a JSON array");
  std::vector<AppRouteRule> rules;
  rules.reserve(arr.size());
  for (const auto& el : arr) rules.push_back(AppRouteRule::fromJson(el));
  return rules;
}

// Lines are appended to `skipped`; what the caller already holds there is kept.
std::vector<AppRouteRule> decodeRouteRulesSkippingBad(std::string_view text, std::vector<std::string>& skipped) {
  if (text.empty()) return {};
  if (textNestsDeeperThan(text, kMaxJsonNesting)) {
    skipped.push_back("route rules: stored text is nested too deeply; no rule applied");
    return {};
  }
  nlohmann::ordered_json arr;
  try {
    arr = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception&) {
    skipped.push_back("route rules: stored text is not JSON; no rule applied");
    return {};
  }
  if (!arr.is_array()) {
    skipped.push_back("route rules: stored value is not a list; no rule applied");
    return {};
  }
  std::vector<AppRouteRule> rules;
  for (std::size_t i = 0; i < arr.size(); ++i) {
    // The try sits inside the loop so that a bad element costs only itself. Positions count from
    // 0: if the second of three rules is bad, the line starts "route rule 1 skipped" and the other
    // two are returned in order.
    try {
      rules.push_back(AppRouteRule::fromJson(arr[i]));
    } catch (const RouteRulesFormatError& e) {
      skipped.push_back("route rule " + std::to_string(i) + " skipped: " + e.what());
    }
  }
  return rules;
}

}  // namespace ql
