/*
 * Gets a tunnel working again by repairing the server in use, rotating to another one or switching
 * to a whitelisted one. A repair tries the whitelist switch first, then counts itself against the
 * active server and either gives that server up or renews its configuration and connects again.
 * Tunnel actions go through controller_, while server lists and choices come from inputs_ and
 * choice_. The repair count, rotation set and whitelist flag carry over between calls, so earlier
 * calls shape later ones.
 */
#include "app/core/vpn/tunnel_upkeep.h"

#include "app/core/state/detached.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn/socket_reader.h"

#include <QTcpSocket>

#include <algorithm>
#include <exception>

namespace ql {

namespace {

// Repairs of one server in a row before it is given up.
constexpr int kRepairsBeforeDead = 2;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<Server> serverById(const std::vector<Server>& servers, const std::string& id) {
  for (const Server& s : servers) {
    if (s.id() == id) return s;
  }
  return std::nullopt;
}

}  // namespace

bool TunnelUpkeep::choiceIsAutoOrGroup() const {
  const auto current = inputs_.currentChoice();
  return current && isAutoOrGroupServerId(*current);
}

QCoro::Task<void> TunnelUpkeep::stopIgnoringFailure() {
  try {
    co_await controller_.stopVpn();
  } catch (const std::exception&) {
    // A tunnel that cannot be stopped is replaced by the next start anyway.
  }
}

// With the flag cleared, maybeReturnFromWhitelist does nothing, so the user's pick is not replaced
// by the automatic choice later.
void TunnelUpkeep::notifyManualServerPick() {
  inWhitelistMode_ = false;
  rotationAvoid_.clear();
}

void TunnelUpkeep::resetAutoAttempt() {
  choice_.memory().autoAttempt = 0;
  choice_.memory().groupFailures.clear();
}

QCoro::Task<bool> TunnelUpkeep::repairConnection() {
  // Comes before the counting, so a repair solved by the whitelist switch is not held against the
  // active server.
  if (co_await maybeSwitchToWhitelist()) co_return true;
  const std::optional<std::string> active = controller_.activeOutboundId();
  const bool automatic = choiceIsAutoOrGroup();
  if (!active || active != lastRepairId_) {
    lastRepairId_ = active;
    repairCount_ = 1;
  } else {
    ++repairCount_;
  }
  // The first repair of a server sets the count to 1 and renews it further down; a second one with
  // the same server active makes it 2 and ends here. A server picked by hand is not given up,
  // however high the count goes.
  if (automatic && active && repairCount_ >= kRepairsBeforeDead) {
    lastRepairId_.reset();
    repairCount_ = 0;
    // Not waited for: the reconnect below already leaves the server out.
    runDetached(controller_.markDead(*active), "marking a repaired server dead");
    const auto groups = inputs_.serverGroups();
    const auto it = groups.find(*active);
    std::optional<std::string> group;
    if (it != groups.end() && !trimmed(it->second).empty()) group = trimmed(it->second);
    co_return co_await controller_.reconnectAvoiding(*active, group, {});
  }
  // Read before the stop, because a failed refresh has to bring the tunnel back only if there was
  // one.
  const bool wasUp = controller_.tunnelUp();
  if (wasUp) co_await stopIgnoringFailure();
  // (No co_await inside && or ||: GCC 12 miscompiles it.)
  bool refreshed = false;
  if (active) refreshed = co_await controller_.reprovisionNode(*active);
  if (!refreshed) refreshed = co_await controller_.fetchFreshConfig();
  if (refreshed) {
    co_await controller_.connect({});
    co_return true;
  }
  if (wasUp) co_await controller_.connect({});
  co_return false;
}

QCoro::Task<void> TunnelUpkeep::repairIfActive() {
  if (!controller_.tunnelUp()) co_return;
  co_await stopIgnoringFailure();
  ConnectOptions options;
  options.freshConfig = true;
  co_await controller_.connect(std::move(options));
}

QCoro::Task<std::optional<std::string>> TunnelUpkeep::rotateToNextForeignServer() {
  // Loaded first: a rotation may come before anything else read the list,
  // and a damaged list fails here rather than passing for an empty one.
  const std::vector<Server> servers = co_await inputs_.loadServers();
  const std::optional<std::string> current = inputs_.currentChoice();
  const std::optional<std::string> active = controller_.activeOutboundId();
  if (active) rotationAvoid_.insert(*active);
  // With no candidate left outside the set, a new round starts that leaves out just the active
  // server.
  if (choice_.availableServerCount(rotationAvoid_) == 0) {
    rotationAvoid_.clear();
    if (active) rotationAvoid_.insert(*active);
  }
  std::set<std::string> sameProtocol;
  if (active) {
    if (const auto activeServer = serverById(servers, *active)) {
      for (const Server& s : servers) {
        if (s.variant().index() == activeServer->variant().index()) sameProtocol.insert(s.id());
      }
    }
  }
  // Another protocol is a preference, not a condition. If A is active, B shares its protocol and C
  // does not, the set is A and B, which leaves C. Without C nothing would be left, so the set
  // falls back to the rotation's own and B can be taken.
  std::set<std::string> avoid = rotationAvoid_;
  avoid.insert(sameProtocol.begin(), sameProtocol.end());
  if (choice_.availableServerCount(avoid) == 0) avoid = rotationAvoid_;

  // An automatic or group choice stays stored as it is: the reconnect picks the server, and its id
  // is read back afterwards.
  if (current && isAutoOrGroupServerId(*current)) {
    const bool moved = co_await controller_.reconnectAvoiding(active, groupOfServerId(*current), avoid);
    if (moved) co_return controller_.activeOutboundId();
    co_return std::nullopt;
  }
  const std::optional<std::string> next = co_await choice_.resolveAuto(servers, AutoScope::foreign, avoid);
  if (next && next != active) {
    co_await controller_.setChoice(*next);
    notifyManualServerPick();
    co_await repairIfActive();
    co_return next;
  }
  co_return std::nullopt;
}

QCoro::Task<bool> TunnelUpkeep::maybeSwitchToWhitelist() {
  if (!choiceIsAutoOrGroup()) co_return false;
  // Loaded first, as for a rotation.
  const std::vector<Server> servers = co_await inputs_.loadServers();
  const std::optional<std::string> active = controller_.activeOutboundId();
  const std::set<std::string> whitelist = inputs_.whitelistServerIds();
  // Neither check needs the network, so an active server that already suits a whitelist network
  // skips the slow reachability test.
  if (active) {
    const auto server = serverById(servers, *active);
    if (server && server->is<Hysteria2Server>()) co_return false;
    if (whitelist.contains(*active)) co_return false;
  }
  if (!co_await isWhitelistMode()) co_return false;

  std::vector<Server> candidates;
  for (const Server& s : servers) {
    if (whitelist.contains(s.id()) && choice_.inAutoScope(s, AutoScope::foreign, std::nullopt)) candidates.push_back(s);
  }
  // One whitelisted Hysteria2 server is enough to drop the other protocols; without any, all
  // candidates stay.
  if (std::any_of(candidates.begin(), candidates.end(), [](const Server& s) { return s.is<Hysteria2Server>(); })) {
    std::erase_if(candidates, [](const Server& s) { return !s.is<Hysteria2Server>(); });
  }
  if (candidates.empty()) co_return false;

  ServerWeights weights;
  // The weights only refine the pick, so a failed offer leaves them empty and the switch goes on.
  try {
    const QList<AppServer> offer = co_await inputs_.offeredServers();
    for (const AppServer& entry : offer) {
      if (entry.kind == QLatin1String("config") || entry.kind == QLatin1String("config_ru")) {
        weights[std::string(kManagedIdPrefix) + std::to_string(entry.id)] = entry.weight;
      }
    }
  } catch (const std::exception&) {
    weights.clear();
  }
  std::optional<std::string> picked = co_await ping_.pickPingWeightedServerId(candidates, weights);
  if (!picked) picked = candidates.front().id();

  co_await controller_.setChoice(*picked);
  // Set before connecting, so maybeReturnFromWhitelist can still lead back when connect throws.
  inWhitelistMode_ = true;
  co_await controller_.connect({});
  co_return true;
}

QCoro::Task<bool> TunnelUpkeep::maybeReturnFromWhitelist() {
  if (!inWhitelistMode_) co_return false;
  const bool reachable = co_await foreignReachable();
  if (!reachable) co_return false;
  inWhitelistMode_ = false;
  co_await controller_.setChoice(std::string(kAutoForeign));
  co_await controller_.connect({});
  co_return true;
}

// A single reachable foreign target rules the mode out. Otherwise a domestic connection proves it,
// and failing that a network key is enough. With the default settings the three connection
// attempts run one after another, up to 4 seconds each, so the answer can take about 12 seconds.
QCoro::Task<bool> TunnelUpkeep::isWhitelistMode() {
  if (co_await foreignReachable()) co_return false;
  if (co_await reach(reach_.domesticTarget)) co_return true;
  bool keyed = false;
  try {
    keyed = (co_await inputs_.networkKey()).has_value();
  } catch (const std::exception&) {
  }
  co_return keyed;
}

QCoro::Task<bool> TunnelUpkeep::foreignReachable() {
  const std::vector<std::string> targets = reach_.foreignTargets;
  for (const std::string& target : targets) {
    const bool reached = co_await reach(target);
    if (reached) co_return true;
  }
  co_return false;
}

QCoro::Task<bool> TunnelUpkeep::reach(std::string host) {
  QTcpSocket socket;
  const bool connected = co_await tcpConnectWithin(socket, host, reach_.port, reach_.connectLimit);
  socket.abort();
  co_return connected;
}

}  // namespace ql
