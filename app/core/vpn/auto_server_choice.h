#pragma once

// Turns an automatic or group server choice into one server id: the scope
// test, the main choice with its filters, remembered choices, proxy and group
// rules, protocol ranking and the ping-weighted pick; the quick fallback; the
// pool of the engine's automatic outbound group; the alternative servers that
// get their own probe inbounds; and the count of usable servers.
//
// The VPN controller owns one AutoServerChoice and keeps its fields about the
// automatic choice here (`memory()`); everything else is read from the
// inputs at the moment of each call.

#include "app/core/models/server.h"
#include "app/core/network/billing_records.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn/server_ping.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

// What the choice reads besides the server list it is given.
class AutoChoiceInputs {
 public:
  virtual ~AutoChoiceInputs() = default;

  // The user's own self-hosted servers: never chosen automatically.
  virtual std::set<std::string> ownServerIds() const = 0;
  virtual std::set<std::string> ruServerIds() const = 0;
  // Servers left out of the foreign and all scopes.
  virtual std::set<std::string> nonForeignServerIds() const = 0;
  // Servers reserved for the whitelist mode.
  virtual std::set<std::string> whitelistServerIds() const = 0;
  virtual std::set<std::string> proxyServerIds() const = 0;
  // Server id to group name.
  virtual std::map<std::string, std::string> serverGroups() const = 0;
  // Servers that count as dead now.
  virtual std::set<std::string> deadServerIds() const = 0;
  // The stored server list; empty when it cannot be read or was not loaded
  // yet.
  virtual std::vector<Server> storedServers() const = 0;
  // The stored server list, loaded first; throws when the stored list is
  // damaged.
  virtual QCoro::Task<std::vector<Server>> loadServers() = 0;
  // The user's server choice value; none when nothing is chosen.
  virtual std::optional<std::string> currentChoice() const = 0;
  // The server remembered for a network, when the memory is fresh.
  virtual std::optional<std::string> rememberedServerId(const std::string& networkKey) const = 0;
  // The account service's server list; throws when it cannot be had.
  virtual QCoro::Task<QList<AppServer>> offeredServers() = 0;
  // The host's key of the current network; none when it has none.
  virtual QCoro::Task<std::optional<std::string>> networkKey() = 0;
};

// The controller's fields that the choice reads (and, for the group
// failures, clears).
struct AutoChoiceMemory {
  // The server last resolved for an automatic or group choice in this run.
  std::optional<std::string> lastAutoId;
  // Reconnect attempts of the automatic choice; every third admits proxies.
  int autoAttempt = 0;
  // Failures per trimmed group name.
  std::map<std::string, int> groupFailures;
};

// Lower is preferred: WireGuard 0, VLESS 1, Hysteria2 2, TUIC 3,
// Shadowsocks 4, Trojan and VMess 5.
int protocolRank(const Server& server);

class AutoServerChoice {
 public:
  AutoServerChoice(AutoChoiceInputs& inputs, ServerPing& ping) : inputs_(inputs), ping_(ping) {}

  AutoChoiceMemory& memory() { return memory_; }
  const AutoChoiceMemory& memory() const { return memory_; }

  // Whether the server belongs to the scope (and to the group, when one is
  // given and not empty). An own server belongs to none.
  bool inAutoScope(const Server& server, AutoScope scope, const std::optional<std::string>& group) const;

  // A WireGuard server whose id does not begin with "managed-".
  static bool isLegacyWg(const Server& server);

  // The first server in scope that is not excluded, not a legacy WireGuard
  // server and not a whitelist server; no network, no dead set, no account
  // service.
  std::optional<std::string> firstInScope(const std::vector<Server>& servers, AutoScope scope,
                                          const std::set<std::string>& exclude,
                                          const std::optional<std::string>& group) const;

  // The main choice; none when no usable server is left. Asks the account
  // service for its offer and weights, the host for the network key, and
  // measures the candidates.
  QCoro::Task<std::optional<std::string>> resolveAuto(std::vector<Server> servers, AutoScope scope,
                                                      std::set<std::string> exclude = {},
                                                      std::optional<std::string> group = std::nullopt);

  // The servers of the engine's automatic outbound group for the chosen id.
  std::vector<std::string> autoPoolIds(const std::vector<Server>& servers, const std::optional<std::string>& group,
                                       const std::optional<std::string>& chosenId, AutoScope scope) const;

  // At most three alternative servers to probe beside the chosen one: the
  // first WireGuard, VLESS and Hysteria2 servers that are not proxies, a
  // proxy server filling a missing place.
  std::vector<std::string> computeAltProbeIds(const std::vector<Server>& servers,
                                              const std::optional<std::string>& chosenId,
                                              const std::optional<std::string>& group, AutoScope scope) const;

  // Stored servers usable for the current choice outside `exclude`.
  int availableServerCount(const std::set<std::string>& exclude) const;

 private:
  struct Sets {
    std::set<std::string> own, ru, nonForeign, whitelist, proxy, dead;
    std::map<std::string, std::string> groups;
  };
  Sets readSets() const;
  static bool inScope(const Sets& sets, const Server& server, AutoScope scope, const std::optional<std::string>& group);
  static std::string groupOf(const Sets& sets, const std::string& id);

  // The phases of resolveAuto that need no wait.
  static std::vector<Server> scopedServers(const Sets& sets, const std::vector<Server>& servers, AutoScope scope,
                                           const std::optional<std::string>& group);
  // The scoped servers the account service offers; fills their weights.
  static std::vector<Server> offeredAmong(const std::vector<Server>& scoped, const QList<AppServer>& offer,
                                          ServerWeights& weights);
  // Alive and fit for an automatic choice; empty when none is left.
  static std::vector<Server> usableServers(const Sets& sets, const std::vector<Server>& servers,
                                           const std::vector<Server>& scoped, const std::vector<Server>& candidates,
                                           AutoScope scope, const std::optional<std::string>& group,
                                           const std::set<std::string>& exclude);
  // Regular servers, or proxies where they are due; counts group failures.
  std::vector<Server> narrowPool(const Sets& sets, const std::vector<Server>& servers,
                                 const std::vector<Server>& usable, AutoScope scope,
                                 const std::optional<std::string>& group);
  std::optional<std::string> sameMachineAfterFailure(const std::vector<Server>& pool,
                                                     const std::set<std::string>& exclude) const;
  static std::vector<Server> onePerAddress(const std::vector<Server>& pool, const ServerWeights& weights,
                                           ServerWeights& keptWeights);

  AutoChoiceInputs& inputs_;
  ServerPing& ping_;
  AutoChoiceMemory memory_;
};

}  // namespace ql
