#pragma once

// What the VPN side reads of the user's own (self-hosted) servers: which of
// the listed servers are theirs, which one reaches the home LAN, which serve
// as internet exits and the home LAN subnet behind each. SelfServerRepository
// (app/core/myserver) writes these preferences; here they are only read.

#include "app/core/models/server.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class PrefsStore;

// The stored "id=subnet" entries as a map from own-server id to subnet: split
// at the first "=", entries without "=" or starting with it are skipped, a
// later entry for the same id wins.
std::map<std::string, std::string> parseHomeLanSubnets(const std::vector<std::string>& entries);

// Readers of the stored values. Absent keys, and values of another kind, read
// as none or empty; they never fail.
//
// The own server through which the home LAN is reached.
std::optional<std::string> homeRouteServerId(const PrefsStore& prefs);
// The ids of the servers marked as the user's own.
std::vector<std::string> myServerIds(const PrefsStore& prefs);
// The own servers used as internet exits, in stored order.
std::vector<std::string> internetRouteServerIds(const PrefsStore& prefs);
// Own-server id to home LAN subnet (see parseHomeLanSubnets).
std::map<std::string, std::string> homeLanSubnets(const PrefsStore& prefs);

// The servers a connection may use in the own-server route mode: with the
// choice "__auto_foreign__" and no home route, the servers that are not the
// user's own, in their order; otherwise `servers` unchanged.
std::vector<Server> serversForMyServerMode(const std::optional<std::string>& homeRouteServerId,
                                           const std::optional<std::string>& choice,
                                           const std::vector<std::string>& myServerIds,
                                           const std::vector<Server>& servers);

// What an own-server picker shows before the user picks: the chosen server
// when it is an own server, else the home-route server when it is one, else
// the first own server when nothing is chosen, else "__auto_foreign__" (a
// foreign server or an automatic choice carries the traffic). Throws
// std::invalid_argument "ownServerIds: must not be empty" for an empty list:
// a picker without own servers is not shown.
std::string myServerPickerDefaultTarget(const std::optional<std::string>& homeRouteServerId,
                                        const std::optional<std::string>& choice,
                                        const std::vector<std::string>& ownServerIds);

}  // namespace ql
