#pragma once

// The server choice values that the VPN controller and the screens share:
// "__direct__", the automatic choices, "__group__:<name>" or a server id; and
// the scope of an automatic choice.

#include "app/core/routing/routing_lists.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ql {

// "__direct__", "__auto__", "__auto_foreign__" and "__auto_ru__" are
// kRuTargetDirect, kAutoLegacy, kAutoForeign and kAutoRu of the routing
// settings.
inline constexpr std::string_view kAutoAll = "__auto_all__";
inline constexpr std::string_view kGroupPrefix = "__group__:";  // 10 characters
// Ids of the servers the account service supplies: this prefix and its number.
inline constexpr std::string_view kManagedIdPrefix = "managed-";

// Which servers an automatic choice may take.
enum class AutoScope { all, foreign, russia };

// "AutoScope." followed by the member name.
std::string_view toString(AutoScope scope);

// True exactly for the four automatic choices.
bool isAutoServerId(const std::optional<std::string>& value);
// True for a value beginning with "__group__:".
bool isGroupServerId(const std::optional<std::string>& value);
bool isAutoOrGroupServerId(const std::optional<std::string>& value);
// The text after "__group__:" (possibly empty) of a group choice; none
// otherwise.
std::optional<std::string> groupOfServerId(const std::optional<std::string>& value);

// The scope an automatic choice resolves in: "__auto_all__" all,
// "__auto_ru__" russia, every other value (the other automatic choices, a
// group, a fixed server, "__direct__", none) foreign.
AutoScope autoScopeOfChoice(const std::optional<std::string>& value);

// Whether the selected choice names something the account service no longer
// offers: a "managed-" id missing from `offeredManagedIds`, or a group to
// which no offered id belongs (`groups` maps server id to group name; names
// compare exactly). False for none and for every other value.
bool isUnavailableManagedSelection(const std::optional<std::string>& selected,
                                   const std::set<std::string>& offeredManagedIds,
                                   const std::map<std::string, std::string>& groups);

}  // namespace ql
