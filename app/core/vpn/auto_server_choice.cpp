/*
 * Picks the server for an automatic choice and answers related questions about which servers could
 * serve one. resolveAuto is the main path: it reads the id sets once, passes server lists through
 * the helpers, and ends at the pinger unless an earlier rule settles the choice. inScope is the
 * shared membership test, so the pool, count and probe methods agree on what a scope covers. The
 * outcome also depends on memory_, which holds group failure counts, the attempt number and the
 * last automatic id. Here only narrowPool changes it, by clearing the counts.
 */
#include "app/core/vpn/auto_server_choice.h"

#include "app/core/util/text_decoding.h"

#include <algorithm>

namespace ql {

namespace {

bool isManagedId(const std::string& id) { return id.starts_with(kManagedIdPrefix); }

bool contains(const std::set<std::string>& set, const std::string& id) { return set.contains(id); }

// An offered entry: a configuration the service hands to every device of
// the right kind, or one made for this device.
bool isOffered(const AppServer& entry) {
  return entry.kind == QLatin1String("config") || entry.kind == QLatin1String("config_ru") || entry.perDevice;
}

}  // namespace

// Lower is better. The rank breaks ties between servers on one address, so WireGuard at 0 beats
// VLESS at 1, and Trojan and VMess tie at 5.
int protocolRank(const Server& server) {
  return server.map([](const WireGuardServer&) { return 0; }, [](const VlessServer&) { return 1; },
                    [](const ShadowsocksServer&) { return 4; }, [](const TrojanServer&) { return 5; },
                    [](const VmessServer&) { return 5; }, [](const Hysteria2Server&) { return 2; },
                    [](const TuicServer&) { return 3; });
}

// Takes one snapshot of the inputs, so that a loop over servers judges them all by the same marks
// and does not ask again for each.
AutoServerChoice::Sets AutoServerChoice::readSets() const {
  Sets s;
  s.own = inputs_.ownServerIds();
  s.ru = inputs_.ruServerIds();
  s.nonForeign = inputs_.nonForeignServerIds();
  s.whitelist = inputs_.whitelistServerIds();
  s.proxy = inputs_.proxyServerIds();
  s.dead = inputs_.deadServerIds();
  s.groups = inputs_.serverGroups();
  return s;
}

// A server without a group entry gives the empty string, the same as a group named "".
std::string AutoServerChoice::groupOf(const Sets& sets, const std::string& id) {
  const auto it = sets.groups.find(id);
  return it == sets.groups.end() ? std::string() : it->second;
}

// Ids in the own set are out of every scope. An id in ru but not in nonForeign belongs to all and
// russia, yet not to foreign.
bool AutoServerChoice::inScope(const Sets& sets, const Server& server, AutoScope scope,
                               const std::optional<std::string>& group) {
  const auto& id = server.id();
  if (contains(sets.own, id)) return false;
  bool in = false;
  switch (scope) {
    case AutoScope::all:
      in = !contains(sets.nonForeign, id);
      break;
    case AutoScope::foreign:
      in = !contains(sets.ru, id) && !contains(sets.nonForeign, id);
      break;
    case AutoScope::russia:
      in = contains(sets.ru, id);
      break;
  }
  // An empty group name means no group filter, just like an absent one.
  if (in && group && !group->empty()) in = groupOf(sets, id) == *group;
  return in;
}

bool AutoServerChoice::inAutoScope(const Server& server, AutoScope scope,
                                   const std::optional<std::string>& group) const {
  return inScope(readSets(), server, scope, group);
}

// Tells WireGuard servers without the managed id prefix from those that have it; only the latter
// may serve an automatic choice.
bool AutoServerChoice::isLegacyWg(const Server& server) {
  return server.is<WireGuardServer>() && !isManagedId(server.id());
}

// Follows the order of the given list and consults neither dead marks, the offer nor pings, so it
// can answer without waiting.
std::optional<std::string> AutoServerChoice::firstInScope(const std::vector<Server>& servers, AutoScope scope,
                                                          const std::set<std::string>& exclude,
                                                          const std::optional<std::string>& group) const {
  const Sets sets = readSets();
  for (const auto& s : servers) {
    if (!inScope(sets, s, scope, group)) continue;
    if (contains(exclude, s.id()) || isLegacyWg(s) || contains(sets.whitelist, s.id())) continue;
    return s.id();
  }
  return std::nullopt;
}

// The choice runs in phases: the servers in scope, those the account
// service still offers, those usable now, the network's remembered server,
// the pool narrowed by groups and proxies, the same machine after a failure,
// one server per address, and the ping-weighted pick.
QCoro::Task<std::optional<std::string>> AutoServerChoice::resolveAuto(std::vector<Server> servers, AutoScope scope,
                                                                      std::set<std::string> exclude,
                                                                      std::optional<std::string> group) {
  // Read before the first co_await and kept in the coroutine, so later phases use the same marks
  // even if the inputs change during a wait. The parameters are taken by value because references
  // could dangle once the coroutine is suspended.
  const Sets sets = readSets();
  const std::vector<Server> scoped = scopedServers(sets, servers, scope, group);

  // When the account service cannot be asked, every scoped server counts as
  // offered and weighs 1.
  std::optional<QList<AppServer>> offer;
  // An empty offer is not a failure: it removes all managed servers from the candidates, while a
  // thrown error leaves every scoped server in.
  try {
    offer = co_await inputs_.offeredServers();
  } catch (...) {
    offer.reset();
  }
  ServerWeights weights;
  const std::vector<Server> candidates = offer ? offeredAmong(scoped, *offer, weights) : scoped;

  const std::vector<Server> usable = usableServers(sets, servers, scoped, candidates, scope, group, exclude);
  if (usable.empty()) co_return std::nullopt;

  // The server remembered for this network wins while it is usable.
  if (const auto key = co_await inputs_.networkKey()) {
    if (const auto remembered = inputs_.rememberedServerId(*key)) {
      // Searches usable and not the narrowed pool, so a remembered server wins even if it is a
      // proxy or its group is sitting out.
      for (const auto& s : usable) {
        if (s.id() == *remembered) co_return s.id();
      }
    }
  }

  const std::vector<Server> pool = narrowPool(sets, servers, usable, scope, group);
  // Settled before any ping, so weights play no part when another server on the failed machine is
  // available.
  if (auto sameMachine = sameMachineAfterFailure(pool, exclude)) co_return *sameMachine;

  ServerWeights keptWeights;
  // Leaves one entry per address, so a machine offering several protocols does not enter the pick
  // several times.
  const std::vector<Server> kept = onePerAddress(pool, weights, keptWeights);
  auto picked = co_await ping_.pickPingWeightedServerId(kept, keptWeights);
  // Runs only when the weighted pick gives no id; the result may still be empty.
  if (!picked) picked = co_await ping_.pickFastestServerId(kept);
  co_return picked;
}

std::vector<Server> AutoServerChoice::scopedServers(const Sets& sets, const std::vector<Server>& servers,
                                                    AutoScope scope, const std::optional<std::string>& group) {
  std::vector<Server> scoped;
  for (const auto& s : servers) {
    if (inScope(sets, s, scope, group)) scoped.push_back(s);
  }
  return scoped;
}

std::vector<Server> AutoServerChoice::offeredAmong(const std::vector<Server>& scoped, const QList<AppServer>& offer,
                                                   ServerWeights& weights) {
  // A service server it no longer offers is skipped; the user's own
  // servers are always candidates.
  std::set<std::string> offered;
  for (const auto& entry : offer) {
    if (!isOffered(entry)) continue;
    // Builds the id in the form that stored service servers carry. If the two forms differed, the
    // filter below would drop every managed server.
    const std::string id = std::string(kManagedIdPrefix) + std::to_string(entry.id);
    offered.insert(id);
    // When an id is offered twice, the weight of the later entry stays.
    weights[id] = entry.weight;
  }
  std::vector<Server> candidates;
  for (const auto& s : scoped) {
    // Servers without the managed prefix pass whatever the offer says and get no entry in weights
    // here.
    if (!isManagedId(s.id()) || offered.contains(s.id())) candidates.push_back(s);
  }
  return candidates;
}

std::vector<Server> AutoServerChoice::usableServers(const Sets& sets, const std::vector<Server>& servers,
                                                    const std::vector<Server>& scoped,
                                                    const std::vector<Server>& candidates, AutoScope scope,
                                                    const std::optional<std::string>& group,
                                                    const std::set<std::string>& exclude) {
  // Excluded and dead servers are equally unusable in the first two steps.
  auto usableNow = [&](const Server& s) { return !contains(exclude, s.id()) && !contains(sets.dead, s.id()); };
  // Alive, loosening step by step: the offered candidates, then every
  // scoped server, then the scoped servers whatever their marks.
  std::vector<Server> alive;
  for (const auto& s : candidates) {
    if (usableNow(s)) alive.push_back(s);
  }
  if (alive.empty()) {
    for (const auto& s : servers) {
      if (inScope(sets, s, scope, group) && usableNow(s)) alive.push_back(s);
    }
  }
  // Brings back excluded and dead servers: if both of two scoped servers have failed, both are
  // tried again rather than giving up.
  if (alive.empty()) alive = scoped;
  // Older WireGuard imports and whitelist servers never serve an
  // automatic choice.
  std::vector<Server> usable;
  // Applied after the loosening, so none of its steps can let these servers in. An empty result
  // makes resolveAuto return no server.
  for (const auto& s : alive) {
    if (!isLegacyWg(s) && !contains(sets.whitelist, s.id())) usable.push_back(s);
  }
  return usable;
}

std::vector<Server> AutoServerChoice::narrowPool(const Sets& sets, const std::vector<Server>& servers,
                                                 const std::vector<Server>& usable, AutoScope scope,
                                                 const std::optional<std::string>& group) {
  std::vector<Server> regular, proxies;
  // Splits the servers in two while keeping their order. As usable is not empty, at least one side
  // has an entry, and so the pool returned is never empty.
  for (const auto& s : usable) (contains(sets.proxy, s.id()) ? proxies : regular).push_back(s);

  std::vector<Server> pool;
  // Failure counts per group matter only for a foreign choice without a group. Every other choice
  // goes by the attempt number and the dead servers.
  if (scope == AutoScope::foreign && (!group || group->empty())) {
    // A group whose servers failed twice sits out.
    auto& failures = memory_.groupFailures;
    for (const auto& s : regular) {
      // Looks up the trimmed group name, so counts must be stored under trimmed names. Servers
      // without a group share the empty key.
      const auto it = failures.find(std::string(trimWhitespace(groupOf(sets, s.id()))));
      // One failure keeps a group in the pool; the second takes it out.
      if (it == failures.end() || it->second < 2) pool.push_back(s);
    }
    if (pool.empty()) {
      // Every regular group has failed twice: start counting afresh.
      failures.clear();
      // Proxies step in first if there are some. The counts are already cleared, so the next call
      // sees the regular groups again.
      pool = proxies.empty() ? regular : proxies;
    }
  } else {
    // Proxies serve every third attempt, or once two regular servers are
    // dead.
    int deadRegular = 0;
    // Counts over the full list because usable normally has its dead servers removed already.
    for (const auto& s : servers) {
      if (inScope(sets, s, scope, group) && !contains(sets.proxy, s.id()) && contains(sets.dead, s.id())) {
        ++deadRegular;
      }
    }
    // The remainder is 2 for attempts 2, 5 and 8, the third of each three when counting from 0.
    const bool admitProxies = !proxies.empty() && (memory_.autoAttempt % 3 == 2 || deadRegular >= 2);
    // Admitted proxies replace the regular servers instead of joining them. With no regular
    // server, usable holds only proxies and is taken whole.
    if (admitProxies)
      pool = proxies;
    else
      pool = regular.empty() ? usable : regular;
  }
  return pool;
}

std::optional<std::string> AutoServerChoice::sameMachineAfterFailure(const std::vector<Server>& pool,
                                                                     const std::set<std::string>& exclude) const {
  // After the last automatic server failed, another protocol on the same
  // machine comes first.
  if (!memory_.lastAutoId || !contains(exclude, *memory_.lastAutoId)) return std::nullopt;
  // Looks in all stored servers, because the failed one is excluded and so is usually gone from
  // the pool. Only its address is needed.
  const auto stored = inputs_.storedServers();
  const auto last =
      std::find_if(stored.begin(), stored.end(), [&](const Server& s) { return s.id() == *memory_.lastAutoId; });
  if (last == stored.end()) return std::nullopt;
  std::vector<Server> sameAddress;
  for (const auto& s : pool) {
    if (s.address() == last->address()) sameAddress.push_back(s);
  }
  // The stable sort keeps list order between equal ranks, so of a Trojan and a VMess server the
  // one listed first wins.
  std::stable_sort(sameAddress.begin(), sameAddress.end(),
                   [](const Server& a, const Server& b) { return protocolRank(a) < protocolRank(b); });
  if (sameAddress.empty()) return std::nullopt;
  return sameAddress.front().id();
}

// For a Trojan server of weight 5 and a VLESS server of weight 2 at one address, the VLESS server
// is kept with weight 5.
std::vector<Server> AutoServerChoice::onePerAddress(const std::vector<Server>& pool, const ServerWeights& weights,
                                                    ServerWeights& keptWeights) {
  // The best protocol at each address, carrying the highest weight seen
  // there (a weight of 0 or less counts as 1).
  struct AtAddress {
    std::string address;
    // Stays valid only while pool is unchanged, which holds for the whole call.
    std::size_t kept;  // index into pool
    std::int64_t weight;
  };
  std::vector<AtAddress> addresses;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const auto& s = pool[i];
    const std::int64_t w = weightOf(weights, s.id());
    auto at =
        std::find_if(addresses.begin(), addresses.end(), [&](const AtAddress& a) { return a.address == s.address(); });
    if (at == addresses.end()) {
      addresses.push_back({s.address(), i, w});
      continue;
    }
    // A strict comparison keeps the earlier server when ranks are equal.
    if (protocolRank(s) < protocolRank(pool[at->kept])) at->kept = i;
    at->weight = std::max(at->weight, w);
  }
  std::vector<Server> kept;
  for (const auto& a : addresses) {
    kept.push_back(pool[a.kept]);
    // The floor is applied after taking the highest weight, so 0 and -3 at one address give 1,
    // while -3 and 4 give 4.
    keptWeights[pool[a.kept].id()] = a.weight <= 0 ? 1 : a.weight;
  }
  return kept;
}

// Lists the chosen server first, then the others in scope. The chosen one is not tested against
// the scope, but it must be in servers and be neither WireGuard nor on the whitelist.
std::vector<std::string> AutoServerChoice::autoPoolIds(const std::vector<Server>& servers,
                                                       const std::optional<std::string>& group,
                                                       const std::optional<std::string>& chosenId,
                                                       AutoScope scope) const {
  const Sets sets = readSets();
  std::vector<std::string> pool;
  const auto chosen =
      std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return chosenId && s.id() == *chosenId; });
  if (chosen != servers.end() && !chosen->is<WireGuardServer>() && !contains(sets.whitelist, chosen->id())) {
    pool.push_back(chosen->id());
  }
  // A chosen proxy stands alone, without regular servers beside it.
  if (chosenId && contains(sets.proxy, *chosenId)) return pool;
  for (const auto& s : servers) {
    // Leaves out every WireGuard server, managed ones included, which is stricter than the
    // isLegacyWg test used elsewhere.
    if (s.is<WireGuardServer>() || contains(sets.whitelist, s.id()) || contains(sets.proxy, s.id())) continue;
    // Avoids listing the chosen server twice, and drops repeated ids too.
    if (std::find(pool.begin(), pool.end(), s.id()) != pool.end()) continue;
    if (inScope(sets, s, scope, group)) pool.push_back(s.id());
  }
  return pool;
}

// Collects up to three alternatives to the chosen server, each the first eligible one of its kind
// in list order. Without a chosen id there is nothing to compare with and the result is empty.
std::vector<std::string> AutoServerChoice::computeAltProbeIds(const std::vector<Server>& servers,
                                                              const std::optional<std::string>& chosenId,
                                                              const std::optional<std::string>& group,
                                                              AutoScope scope) const {
  std::vector<std::string> ids;
  if (!chosenId) return ids;
  const Sets sets = readSets();
  auto eligible = [&](const Server& s) {
    return s.id() != *chosenId && inScope(sets, s, scope, group) && !contains(sets.whitelist, s.id()) && !isLegacyWg(s);
  };
  // Returns a pointer into servers, valid only while that list is unchanged, or null when nothing
  // matches.
  auto firstWhere = [&](auto pred) -> const Server* {
    for (const auto& s : servers) {
      if (eligible(s) && pred(s)) return &s;
    }
    return nullptr;
  };
  auto notProxy = [&](const Server& s) { return !contains(sets.proxy, s.id()); };
  const Server* found[] = {
      firstWhere([&](const Server& s) { return s.is<WireGuardServer>() && notProxy(s); }),
      firstWhere([&](const Server& s) { return s.is<VlessServer>() && notProxy(s); }),
      firstWhere([&](const Server& s) { return s.is<Hysteria2Server>() && notProxy(s); }),
      firstWhere([&](const Server& s) { return !notProxy(s); }),
  };
  for (const Server* s : found) {
    // The order of found sets the priority: with all four present, the proxy comes last and is
    // left out.
    if (!s || ids.size() >= 3) continue;
    if (std::find(ids.begin(), ids.end(), s->id()) == ids.end()) ids.push_back(s->id());
  }
  return ids;
}

// Counts what the current choice could still use, with the scope and group both taken from the
// same choice value. Dead marks are not consulted, so a dead server counts unless it is in
// exclude.
int AutoServerChoice::availableServerCount(const std::set<std::string>& exclude) const {
  const auto choice = inputs_.currentChoice();
  const AutoScope scope = autoScopeOfChoice(choice);
  const auto group = groupOfServerId(choice);
  const Sets sets = readSets();
  int count = 0;
  for (const auto& s : inputs_.storedServers()) {
    if (!inScope(sets, s, scope, group)) continue;
    // The same three tests as in firstInScope, so for equal servers, scope and group a count of
    // zero means that method finds nothing.
    if (contains(exclude, s.id()) || isLegacyWg(s) || contains(sets.whitelist, s.id())) continue;
    ++count;
  }
  return count;
}

}  // namespace ql
