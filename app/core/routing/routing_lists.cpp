#include "app/core/routing/routing_lists.h"

#include "app/core/routing/app_recognition.h"
#include "app/core/util/json.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ql {
namespace {

using Json = nlohmann::ordered_json;

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string trimmed(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toStdString();
}

// Applies one user edit to an additions list and a removals list that have
// already been brought to their canonical form.
ListEdit applyEdit(std::vector<std::string> added, std::vector<std::string> removed, const std::string& item,
                   bool add) {
  auto& joins = add ? added : removed;
  auto& leaves = add ? removed : added;
  if (!contains(joins, item)) joins.push_back(item);
  leaves.erase(std::remove(leaves.begin(), leaves.end(), item), leaves.end());
  return {std::move(added), std::move(removed)};
}

std::vector<std::string> normalisedUnique(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    std::string n = normDomain(s);
    if (!n.empty() && !contains(out, n)) out.push_back(std::move(n));
  }
  return out;
}

// Reads a JSON number as an integer, truncating a fraction; 0 for anything
// that is not a finite number in range. An unsigned value beyond the signed
// range is the largest signed value, not the negative number it would wrap to.
std::int64_t jsonInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d < 9.2e18 && d > -9.2e18) return static_cast<std::int64_t>(d);
  }
  return 0;
}

Json parseObject(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return Json::object();
  // A value nested beyond reason reads as damaged: copying it would recurse
  // once per level and could exhaust the stack.
  if (textNestsDeeperThan(*stored, kMaxJsonNesting)) return Json::object();
  Json j = Json::parse(*stored, nullptr, /*allow_exceptions=*/false);
  return j.is_object() ? j : Json::object();
}

std::int64_t entryAt(const Json& entry) {
  const auto at = entry.find("at");
  return at == entry.end() ? 0 : jsonInteger(*at);
}

// How long before `nowMs` the entry was stored (negative for a stamp in the
// future). A damaged stamp so far back that the difference leaves the integer
// range counts as the oldest possible age instead of wrapping into the future.
std::int64_t entryAge(const Json& entry, std::int64_t nowMs) {
  std::int64_t age = 0;
  if (__builtin_sub_overflow(nowMs, entryAt(entry), &age)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return age;
}

bool isFresh(const Json& entry, std::int64_t nowMs) { return entryAge(entry, nowMs) <= kNetworkTransportFreshMs; }

std::string textForm(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

std::string normDomain(std::string_view domain) {
  return QString::fromUtf8(domain.data(), static_cast<qsizetype>(domain.size())).trimmed().toLower().toStdString();
}

std::vector<std::string> effectiveRuDomains(const std::vector<std::string>& server,
                                            const std::vector<std::string>& added,
                                            const std::vector<std::string>& removed) {
  std::unordered_set<std::string> removedSet;
  for (const auto& r : removed) removedSet.insert(normDomain(r));
  std::unordered_set<std::string> taken;
  std::vector<std::string> out;
  for (const auto* list : {&server, &added}) {
    for (const auto& d : *list) {
      std::string n = normDomain(d);
      if (n.empty() || removedSet.contains(n) || !taken.insert(n).second) continue;
      out.push_back(std::move(n));
    }
  }
  return out;
}

std::vector<std::string> normaliseServerDomains(const std::vector<std::string>& domains) {
  std::vector<std::string> out;
  for (const auto& d : domains) {
    std::string n = normDomain(d);
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

bool isAcceptableRuDomain(std::string_view domain) {
  if (domain.empty()) return false;
  char previous = '.';  // a leading dot is an empty first label
  for (const char c : domain) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return previous != '.';
}

std::optional<ListEdit> editRuDomains(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                                      std::string_view domain, bool add) {
  const std::string d = normDomain(domain);
  if (d.empty()) return std::nullopt;
  return applyEdit(normalisedUnique(added), normalisedUnique(removed), d, add);
}

std::vector<std::string> effectiveRuApps(const std::vector<std::string>& autoList,
                                         const std::vector<std::string>& added,
                                         const std::vector<std::string>& removed) {
  const std::unordered_set<std::string> removedSet(removed.begin(), removed.end());
  std::unordered_set<std::string> taken;
  std::vector<std::string> out;
  for (const auto* list : {&autoList, &added}) {
    for (const auto& p : *list) {
      if (p.empty() || removedSet.contains(p) || !taken.insert(p).second) continue;
      out.push_back(p);
    }
  }
  return out;
}

std::optional<ListEdit> editRuApps(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                                   std::string_view package, bool add) {
  if (package.empty()) return std::nullopt;
  // The list the package joins is taken as a set; the other only loses the
  // package and is otherwise written back as stored.
  return applyEdit(add ? uniqueInOrder(added) : added, add ? removed : uniqueInOrder(removed), std::string(package),
                   add);
}

std::string ruRouteTargetFromLegacy(const std::optional<std::string>& russiaRouteMode,
                                    const std::optional<bool>& bypassRussia) {
  if (russiaRouteMode) {
    if (*russiaRouteMode == "direct") return std::string(kRuTargetDirect);
    if (*russiaRouteMode == "foreignVpn") return std::string(kAutoForeign);
    if (*russiaRouteMode == "russiaVpn") return std::string(kAutoRu);
  }
  if (bypassRussia) return std::string(*bypassRussia ? kRuTargetDirect : kAutoForeign);
  return std::string(kRuTargetDirect);
}

std::vector<std::string> normaliseForceTunnel(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::string t = trimmed(e);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> uniqueInOrder(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& s : list) {
    if (seen.insert(s).second) out.push_back(s);
  }
  return out;
}

RuRulesReconciliation reconcileRuRules(const std::vector<std::string>& effectiveApps,
                                       const std::vector<std::string>& previouslyApplied,
                                       std::vector<AppRouteRule> rules, const std::string& target,
                                       const std::unordered_set<std::string>& serverIds,
                                       const std::map<std::string, std::int64_t>& uidFor) {
  std::vector<std::string> toRoute;
  for (const auto& p : effectiveApps) {
    if (!isBrowser(p) && !isHomeLanClient(p)) toRoute.push_back(p);
  }
  const std::unordered_set<std::string> routed(toRoute.begin(), toRoute.end());
  const std::unordered_set<std::string> before(previouslyApplied.begin(), previouslyApplied.end());

  auto dropRulesOf = [&rules](const std::string& pkg) {
    rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const AppRouteRule& r) { return r.packageName == pkg; }),
                rules.end());
  };

  for (const auto& pkg : previouslyApplied) {
    if (!routed.contains(pkg)) dropRulesOf(pkg);
  }

  std::vector<std::string> applied;
  for (const auto& pkg : toRoute) {
    const auto uid = uidFor.find(pkg);
    AppRouteRule rule{pkg, uid == uidFor.end() ? 0 : uid->second, RouteTarget::direct, std::nullopt};
    if (target == kRuTargetDirect) {
      // rule is already the direct rule
    } else if (serverIds.contains(target)) {
      rule.target = RouteTarget::server;
      rule.serverId = target;
    } else {
      // An automatic or group choice cannot be expressed per application:
      // the application follows the tunnel's own routing.
      if (before.contains(pkg)) dropRulesOf(pkg);
      continue;
    }
    dropRulesOf(pkg);
    rules.push_back(std::move(rule));
    applied.push_back(pkg);
  }
  return {std::move(rules), std::move(applied)};
}

std::optional<std::string> networkTransportLookup(const std::optional<std::string>& stored, std::string_view networkKey,
                                                  std::int64_t nowMs) {
  if (networkKey.empty()) return std::nullopt;
  const Json all = parseObject(stored);
  const auto entry = all.find(std::string(networkKey));
  if (entry == all.end() || !entry->is_object() || !isFresh(*entry, nowMs)) return std::nullopt;
  const auto id = entry->find("id");
  if (id == entry->end() || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
  return id->get<std::string>();
}

std::optional<std::string> networkTransportUpdate(const std::optional<std::string>& stored, std::string_view networkKey,
                                                  std::string_view serverId, std::int64_t nowMs) {
  if (networkKey.empty() || serverId.empty()) return std::nullopt;
  Json kept = Json::object();
  const Json all = parseObject(stored);
  for (const auto& [key, entry] : all.items()) {
    if (!entry.is_object() || entryAge(entry, nowMs) > kNetworkTransportKeepMs) continue;
    kept[key] = entry;
  }
  const std::string k(networkKey);
  if (const auto cur = kept.find(k); cur != kept.end()) {
    const auto id = cur->find("id");
    // The same server still within its 30 days needs no write. Once the
    // entry has aged past that, it is stamped again, or a network used every
    // day would lose its memory 30 days after it was first stored.
    if (id != cur->end() && id->is_string() && id->get<std::string>() == serverId && isFresh(*cur, nowMs)) {
      return std::nullopt;
    }
  }
  Json entry = Json::object();
  entry["id"] = std::string(serverId);
  entry["at"] = nowMs;
  kept[k] = std::move(entry);
  return kept.dump();
}

std::vector<std::pair<std::string, std::string>> decodeServerGroups(const std::optional<std::string>& stored) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json groups = parseObject(stored);
  for (const auto& [id, name] : groups.items()) out.emplace_back(id, textForm(name));
  return out;
}

std::optional<std::string> serverGroupsUpdate(const std::optional<std::string>& stored, std::string_view serverId,
                                              std::string_view name) {
  Json groups = parseObject(stored);
  const std::string id(serverId);
  const std::string n = trimmed(name);
  const auto cur = groups.find(id);
  if (n.empty()) {
    if (cur == groups.end()) return std::nullopt;
    groups.erase(id);
  } else {
    if (cur != groups.end() && textForm(*cur) == n) return std::nullopt;
    groups[id] = n;
  }
  return groups.dump();
}

}  // namespace ql
