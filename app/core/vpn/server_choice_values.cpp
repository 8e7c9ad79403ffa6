/*
 * Classifies a server choice by its text: whole-value matches for the automatic choices, prefixes
 * for groups and managed ids. Extracting a group name relies on the prefix test, and the
 * availability check uses that name to look for an offered member. No state is held, so the caller
 * supplies the offer and the group map on each call.
 */
#include "app/core/vpn/server_choice_values.h"

namespace ql {

std::string_view toString(AutoScope scope) {
  switch (scope) {
    case AutoScope::all:
      return "AutoScope.all";
    case AutoScope::foreign:
      return "AutoScope.foreign";
    case AutoScope::russia:
      return "AutoScope.russia";
  }
  return "AutoScope.foreign";
}

bool isAutoServerId(const std::optional<std::string>& value) {
  if (!value) return false;
  return *value == kAutoLegacy || *value == kAutoAll || *value == kAutoForeign || *value == kAutoRu;
}

bool isGroupServerId(const std::optional<std::string>& value) { return value && value->starts_with(kGroupPrefix); }

bool isAutoOrGroupServerId(const std::optional<std::string>& value) {
  return isAutoServerId(value) || isGroupServerId(value);
}

std::optional<std::string> groupOfServerId(const std::optional<std::string>& value) {
  if (!isGroupServerId(value)) return std::nullopt;
  // The check above guarantees the prefix is present, so substr cannot throw; "__group__:EU" gives
  // "EU".
  return value->substr(kGroupPrefix.size());
}

AutoScope autoScopeOfChoice(const std::optional<std::string>& value) {
  if (value && *value == kAutoAll) return AutoScope::all;
  if (value && *value == kAutoRu) return AutoScope::russia;
  return AutoScope::foreign;
}

bool isUnavailableManagedSelection(const std::optional<std::string>& selected,
                                   const std::set<std::string>& offeredManagedIds,
                                   const std::map<std::string, std::string>& groups) {
  if (!selected) return false;
  if (selected->starts_with(kManagedIdPrefix)) return !offeredManagedIds.contains(*selected);
  if (const auto group = groupOfServerId(selected)) {
    // One offered member is enough. An offered id without a group entry is passed over, and an
    // empty offer makes any group unavailable.
    for (const auto& id : offeredManagedIds) {
      const auto it = groups.find(id);
      if (it != groups.end() && it->second == *group) return false;
    }
    return true;
  }
  return false;
}

}  // namespace ql
