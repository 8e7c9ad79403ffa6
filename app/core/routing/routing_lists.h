#pragma once

// The pure rules behind the routing settings: list normalisation and
// effective lists, the Russian target derived from older settings, the
// reconciliation of per-application rules with the Russian applications, the
// per-network server memory and server groups. The settings accessors read
// the stored values, call these, and write back what they return.

#include "app/core/routing/app_route_rule.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ql {

inline constexpr std::string_view kRuTargetDirect = "__direct__";
inline constexpr std::string_view kAutoForeign = "__auto_foreign__";
inline constexpr std::string_view kAutoRu = "__auto_ru__";
inline constexpr std::string_view kAutoLegacy = "__auto__";

// Surrounding white space removed, folded to lower case (Unicode-aware, so
// Cyrillic domains fold too).
std::string normDomain(std::string_view domain);

// Whether a domain the user types may join the Russian domains, after
// normDomain: ASCII letters, digits, dots, underscores and hyphens only, and
// every dot-separated label non-empty. "example.ru", "_dmarc.example.ru" and
// "xn--p1ai" pass; "", ".", ".example.ru", "example.ru." and "a..b" do not
// (the engine's rules make "." plus the domain its suffix, so an empty label
// would route nothing or everything below a whole zone by accident).
bool isAcceptableRuDomain(std::string_view domain);

// The service list followed by the additions, each normalised; empty ones,
// removed ones (removals normalised) and repeats dropped; first-seen order.
std::vector<std::string> effectiveRuDomains(const std::vector<std::string>& server,
                                            const std::vector<std::string>& added,
                                            const std::vector<std::string>& removed);

// The list as the account service sent it: normalised, empty ones dropped,
// repeats kept.
std::vector<std::string> normaliseServerDomains(const std::vector<std::string>& domains);

// New additions and removals after the user adds (`add` true) or removes a
// domain: the domain joins one list (at the end when new) and leaves the
// other; both lists come back normalised and without repeats. Nothing when
// the domain is empty after normalising.
struct ListEdit {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};
std::optional<ListEdit> editRuDomains(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                                      std::string_view domain, bool add);

// The automatic list followed by the additions; empty entries, removed ones
// and repeats dropped; first-seen order. Package names compare exactly.
std::vector<std::string> effectiveRuApps(const std::vector<std::string>& autoList,
                                         const std::vector<std::string>& added,
                                         const std::vector<std::string>& removed);

// As editRuDomains for package names, compared exactly, except that only the
// list the package joins comes back without repeats; the other is returned
// as given, less the package. Nothing for an empty package.
std::optional<ListEdit> editRuApps(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                                   std::string_view package, bool add);

// The Russian traffic target when no target is stored, from the older route
// mode and bypass flag.
std::string ruRouteTargetFromLegacy(const std::optional<std::string>& russiaRouteMode,
                                    const std::optional<bool>& bypassRussia);

// Entries stripped of surrounding white space, empty ones dropped.
std::vector<std::string> normaliseForceTunnel(const std::vector<std::string>& entries);

// A list read back as a set in stored order: repeats dropped.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& list);

// Reconciles the per-application rules with the Russian applications.
struct RuRulesReconciliation {
  std::vector<AppRouteRule> rules;
  std::vector<std::string> applied;  // packages whose rule the reconciliation made, in order
};
RuRulesReconciliation reconcileRuRules(const std::vector<std::string>& effectiveApps,
                                       const std::vector<std::string>& previouslyApplied,
                                       std::vector<AppRouteRule> rules, const std::string& target,
                                       const std::unordered_set<std::string>& serverIds,
                                       const std::map<std::string, std::int64_t>& uidFor);

// Per-network server memory, a JSON object {network key: {"id", "at"}}.
inline constexpr std::int64_t kNetworkTransportFreshMs = 2'592'000'000;  // 30 days
inline constexpr std::int64_t kNetworkTransportKeepMs = 5'184'000'000;   // 60 days

// The server remembered for the network, when stored at most 30 days before
// `nowMs` with a non-empty id.
std::optional<std::string> networkTransportLookup(const std::optional<std::string>& stored, std::string_view networkKey,
                                                  std::int64_t nowMs);

// The text to store after remembering `serverId` for the network, or nothing
// when nothing needs writing. Entries older than 60 days, and entries that
// are not objects, are dropped.
std::optional<std::string> networkTransportUpdate(const std::optional<std::string>& stored, std::string_view networkKey,
                                                  std::string_view serverId, std::int64_t nowMs);

// Server groups, a JSON object {server id: group name}; empty for anything
// undecodable; non-text names become their JSON text.
std::vector<std::pair<std::string, std::string>> decodeServerGroups(const std::optional<std::string>& stored);

// The text to store after setting a server's group (trimmed; empty removes
// the entry), or nothing when nothing changed.
std::optional<std::string> serverGroupsUpdate(const std::optional<std::string>& stored, std::string_view serverId,
                                              std::string_view name);

}  // namespace ql
