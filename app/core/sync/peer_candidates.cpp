/*
 * Keeps, per peer, the known endpoints, the bridge and the health of each route, and builds from
 * them the ordered list of routes to try. Callers report each outcome back, which sets or clears a
 * back-off that the next list respects. Health is stored under the peer, a "|" and the route key,
 * so new addresses can drop a peer's stale entries by prefix. Pass results drive a separate pause
 * that leaves only relays on offer. Endpoint lists can also be written to and read from JSON text.
 */
#include "app/core/sync/peer_candidates.h"

#include "app/core/util/json.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace ql {

namespace {

// Only the host goes into the key, so relay URLs that differ in path or port share one health
// entry per peer. A URL that does not parse strictly, or has no host, is used whole.
std::string relayKeyOf(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString host = parsed.isValid() ? parsed.host() : QString();
  return "relay:" + (host.isEmpty() ? url : host.toStdString());
}

}  // namespace

// The clock is held by reference, so a clock passed in must outlive the store.
PeerCandidateStore::PeerCandidateStore(const Clock* clock) : clock_(clock ? *clock : SystemClock::instance()) {}

qint64 PeerCandidateStore::now() const { return clock_.nowMs(); }

// The route is free again at the exact moment `untilMs` is reached. The entry and its failure
// count remain, so another failure then earns the next longer back-off.
bool PeerCandidateStore::backingOff(const std::string& key) const {
  const auto it = health_.find(key);
  return it != health_.end() && it->second.untilMs && now() < *it->second.untilMs;
}

std::vector<PeerCandidate> PeerCandidateStore::candidatesFor(const std::string& peer,
                                                             const std::vector<std::string>& relays) const {
  std::vector<PeerCandidate> out;
  if (pausedPasses_ == 0) {
    struct Ranked {
      PeerCandidate candidate;
      int route;
      qint64 rtt;
    };
    std::vector<Ranked> ranked;
    if (const auto list = endpoints_.find(peer); list != endpoints_.end()) {
      for (const std::string& text : list->second) {
        // The stored text "t:host:80" becomes endpoint "host:80" with the key "tunnel:host:80";
        // without the prefix the key is "direct:host:80".
        const bool tunnel = text.starts_with("t:");
        const std::string endpoint = tunnel ? text.substr(2) : text;
        const std::string key = std::string(tunnel ? "tunnel:" : "direct:") + endpoint;
        // The peer is part of the key, so a failure towards one peer does not hold back the same
        // address for another.
        const std::string healthKey = peer + "|" + key;
        if (backingOff(healthKey)) continue;
        const auto h = health_.find(healthKey);
        const qint64 rtt = h != health_.end() && h->second.rttMs ? *h->second.rttMs : kUnmeasuredRttMs;
        ranked.push_back(
            {{tunnel ? PeerRoute::tunnel : PeerRoute::direct, "http://" + endpoint + "/", key}, tunnel ? 1 : 0, rtt});
      }
    }
    // Route kind is compared before time: a direct route at 200 ms still precedes a tunnel at 5
    // ms. The sort must be stable to keep the stored best-first order among equal times, such as
    // several unmeasured routes.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
      return std::pair(a.route, a.rtt) < std::pair(b.route, b.rtt);
    });
    for (auto& r : ranked) out.push_back(std::move(r.candidate));
    if (const auto bridge = bridges_.find(peer); bridge != bridges_.end()) {
      const std::string key = "bridge:" + bridge->second;
      if (!backingOff(peer + "|" + key)) out.push_back({PeerRoute::bridge, "http://" + bridge->second + "/", key});
    }
  }
  // Relays are handled outside the pause check, since they are what remains on offer during a
  // pause.
  std::vector<PeerCandidate> waiting;
  bool relayOffered = false;
  for (const std::string& url : relays) {
    PeerCandidate c{PeerRoute::relay, url, relayKeyOf(url)};
    if (backingOff(peer + "|" + c.healthKey)) {
      waiting.push_back(std::move(c));
    } else {
      out.push_back(std::move(c));
      relayOffered = true;
    }
  }
  // With every relay backing off, the first in the given order is offered anyway, not the one
  // whose wait ends soonest. The result is empty only when no relays were given and no other route
  // is available.
  if (!relayOffered && !waiting.empty()) out.push_back(std::move(waiting.front()));
  return out;
}

void PeerCandidateStore::noteFailure(const std::string& peer, const PeerCandidate& candidate) {
  Health& h = health_[peer + "|" + candidate.healthKey];
  const int n = h.failures;
  h.failures = n + 1;
  // An old time says little about a route that just failed, so after its back-off it sorts as
  // unmeasured, behind the measured routes of its kind.
  h.rttMs.reset();
  // The count before this failure picks the step: 0 gives 60 s, 1 gives 300 s, 2 gives 900 s, and
  // 3 or more stay at 1800 s.
  const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(n), kBackoffSeconds.size() - 1);
  h.untilMs = now() + kBackoffSeconds[step] * 1000;
}

// One success ends the back-off and restarts the steps at 60 s. Without `rttMs` the earlier
// measurement is kept; with `countHit` false the health is updated but the hit counts are not.
void PeerCandidateStore::noteSuccess(const std::string& peer, const PeerCandidate& candidate,
                                     std::optional<qint64> rttMs, bool countHit) {
  Health& h = health_[peer + "|" + candidate.healthKey];
  h.failures = 0;
  h.untilMs.reset();
  if (rttMs) h.rttMs = rttMs;
  if (countHit) ++hits_[candidate.route];
}

void PeerCandidateStore::forgetHealthWithPrefix(const std::string& prefix) {
  for (auto it = health_.begin(); it != health_.end();) {
    // Erasing invalidates the iterator, so the loop continues from the one erase() returns.
    it = it->first.starts_with(prefix) ? health_.erase(it) : std::next(it);
  }
}

void PeerCandidateStore::noteDirectEndpoints(const std::string& peer, const std::vector<std::string>& endpoints) {
  // An empty advertisement does not wipe the list; the last known endpoints stay in use.
  if (endpoints.empty()) return;
  // The comparison includes order, so the same addresses in a new order replace the list and reset
  // its health.
  if (const auto it = endpoints_.find(peer); it != endpoints_.end() && it->second == endpoints) return;
  endpoints_[peer] = endpoints;
  forgetHealthWithPrefix(peer + "|direct:");
  forgetHealthWithPrefix(peer + "|tunnel:");
}

void PeerCandidateStore::noteDiscoveredEndpoint(const std::string& peer, const std::string& endpoint) {
  if (endpoint.empty()) return;
  std::vector<std::string>& list = endpoints_[peer];
  if (!list.empty() && list.front() == endpoint) return;
  std::vector<std::string> next{endpoint};
  // The endpoint moves rather than repeats: with the list a, b, c, finding c gives c, a, b.
  for (const auto& e : list) {
    if (e != endpoint) next.push_back(e);
  }
  list = std::move(next);
  // The address has just answered, so an earlier back-off must not hide it; the peer's other
  // routes keep their health.
  health_.erase(peer + "|direct:" + endpoint);
}

void PeerCandidateStore::noteBridgeEndpoint(const std::string& peer, const std::string& address) {
  if (!address.empty()) {
    // Reporting the same address again must not clear a back-off the bridge has earned, hence the
    // early return.
    if (const auto it = bridges_.find(peer); it != bridges_.end() && it->second == address) return;
    bridges_[peer] = address;
  } else {
    bridges_.erase(peer);
  }
  forgetHealthWithPrefix(peer + "|bridge:");
}

void PeerCandidateStore::noteNetworkChanged() { health_.clear(); }

// Must be called once per pass, because during a pause each call uses up one paused pass whatever
// its result. Passes that reached no peer directly leave the streak as it is, so failing,
// relay-only, failing, failing still makes three and pauses the next ten.
void PeerCandidateStore::notePassResult(int failures, bool anyDirect) {
  if (pausedPasses_ > 0) {
    --pausedPasses_;
    return;
  }
  if (!anyDirect) return;
  if (failures == 0) {
    failStreak_ = 0;
    return;
  }
  if (++failStreak_ >= kFailingPassesToPause) {
    pausedPasses_ = kPausedPasses;
    failStreak_ = 0;
  }
}

int PeerCandidateStore::hits(PeerRoute route) const {
  const auto it = hits_.find(route);
  return it == hits_.end() ? 0 : it->second;
}

int PeerCandidateStore::directHits() const {
  return hits(PeerRoute::direct) + hits(PeerRoute::tunnel) + hits(PeerRoute::bridge);
}

std::optional<std::string> PeerCandidateStore::bridgeOf(const std::string& peer) const {
  const auto it = bridges_.find(peer);
  if (it == bridges_.end()) return std::nullopt;
  return it->second;
}

void PeerCandidateStore::importEndpoints(const Endpoints& endpoints) {
  for (const auto& [peer, list] : endpoints) {
    // Health is left alone, as only peers without a list are filled in.
    if (!list.empty() && !endpoints_.contains(peer)) endpoints_[peer] = list;
  }
}

std::string PeerCandidateStore::encodeEndpoints(const Endpoints& endpoints) {
  // No peers gives an empty text rather than "{}", and decodeEndpoints() turns that back into no
  // peers.
  if (endpoints.empty()) return {};
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [peer, list] : endpoints) doc[peer] = list;
  // dump() throws when a text is not valid UTF-8.
  return doc.dump();
}

PeerCandidateStore::Endpoints PeerCandidateStore::decodeEndpoints(const std::string& text) {
  Endpoints out;
  if (text.empty()) return out;
  try {
    const auto doc = parseJsonText(text);
    if (!doc.is_object()) return {};
    for (const auto& [peer, value] : doc.items()) {
      if (peer.empty() || !value.is_array()) continue;
      std::vector<std::string> list;
      for (const auto& item : value) {
        if (item.is_string() && !item.get<std::string>().empty()) list.push_back(item.get<std::string>());
      }
      // Unusable parts are dropped one by one: {"a":["x",5,""],"b":[],"c":7} yields only a with x.
      if (!list.empty()) out[peer] = std::move(list);
    }
  } catch (...) {
    // An exception discards the peers decoded so far too, so the caller never gets a partial
    // result from broken text.
    return {};
  }
  return out;
}

}  // namespace ql
