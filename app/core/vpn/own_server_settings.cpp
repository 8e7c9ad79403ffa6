/*
 * Reads the stored own-server preferences and works out from them which servers a connection may
 * use and what a picker shows. The readers take the store, while the deciding functions take plain
 * values, so a caller reads first and passes the results on. Nothing is kept between calls.
 */
#include "app/core/vpn/own_server_settings.h"

#include "app/core/myserver/id_value_entries.h"
#include "app/core/settings/setting_list.h"
#include "app/core/storage/prefs_store.h"

#include <algorithm>
#include <stdexcept>

namespace ql {

std::optional<std::string> homeRouteServerId(const PrefsStore& prefs) {
  return settings::kSelfServerHomeRoute.read(prefs);
}

std::vector<std::string> myServerIds(const PrefsStore& prefs) { return settings::kSelfServerMyServerIds.read(prefs); }

std::vector<std::string> internetRouteServerIds(const PrefsStore& prefs) {
  return settings::kSelfServerInternetRouteIds.read(prefs);
}

std::map<std::string, std::string> homeLanSubnets(const PrefsStore& prefs) {
  return parseHomeLanSubnets(settings::kSelfServerLanSubnets.read(prefs));
}

std::map<std::string, std::string> parseHomeLanSubnets(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> out;
  const IdValueEntries parsed = IdValueEntries::parse(entries);
  // Assignment, unlike insert, overwrites: "a=x" followed by "a=y" leaves a mapped to y.
  for (const auto& [id, subnet] : parsed.pairs()) out[id] = subnet;
  return out;
}

std::vector<Server> serversForMyServerMode(const std::optional<std::string>& homeRouteServerId,
                                           const std::optional<std::string>& choice,
                                           const std::vector<std::string>& myServerIds,
                                           const std::vector<Server>& servers) {
  // An empty choice compares unequal to the text, so it also returns the full list.
  if (choice != "__auto_foreign__" || homeRouteServerId) return servers;
  std::vector<Server> out;
  for (const Server& s : servers) {
    // The result is empty when every listed server is an own one.
    if (std::find(myServerIds.begin(), myServerIds.end(), s.id()) == myServerIds.end()) out.push_back(s);
  }
  return out;
}

std::string myServerPickerDefaultTarget(const std::optional<std::string>& homeRouteServerId,
                                        const std::optional<std::string>& choice,
                                        const std::vector<std::string>& ownServerIds) {
  // Keeps front() below from running on an empty vector, which is undefined.
  if (ownServerIds.empty()) throw std::invalid_argument("ownServerIds: must not be empty");
  auto own = [&](const std::optional<std::string>& id) {
    return id && std::find(ownServerIds.begin(), ownServerIds.end(), *id) != ownServerIds.end();
  };
  if (own(choice)) return *choice;
  // Tested before the empty choice: with own servers a and b and home route b, no choice gives b,
  // not a.
  if (own(homeRouteServerId)) return *homeRouteServerId;
  if (!choice) return ownServerIds.front();
  return "__auto_foreign__";
}

}  // namespace ql
