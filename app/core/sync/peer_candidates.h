#pragma once

#include "app/core/state/clock.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// A kind of route to a peer device; the order ranks candidates.
enum class PeerRoute {
  direct,  // a LAN address of the peer's file server
  tunnel,  // an address of the peer on a VPN tunnel interface
  bridge,  // the local end of a peer-to-peer bridge
  relay,   // through the relay service
};

// One way to reach a peer: its route, the URL the peer's paths are appended
// to, and the key its health is kept under ("direct:host:port",
// "tunnel:host:port", "bridge:127.0.0.1:port", "relay:host").
struct PeerCandidate {
  PeerRoute route = PeerRoute::relay;
  std::string baseUrl;
  std::string healthKey;
  // "<route key> → <base URL>".
  std::string text() const { return healthKey + " \u2192 " + baseUrl; }
  bool operator==(const PeerCandidate&) const = default;
};

// A slot's memory of the routes to its peer devices: the direct and tunnel
// endpoints each peer advertised ("host:port", "t:host:port" for a tunnel
// address; best first), the bridges that exist, each route's health
// (failures, back-off, round-trip time) and the successes per route kind.
// After three sync passes in a row whose directly reached peers had transfer
// failures, every non-relay route pauses for the next ten passes.
//
// Only the endpoint lists outlive the program (the controller stores them in
// "fs_direct_eps"); health, bridges, hits and the pause live in memory.
class PeerCandidateStore {
 public:
  using Endpoints = std::map<std::string, std::vector<std::string>>;

  // Back-off after the first, second, third and every later failure in a row.
  static constexpr std::array<qint64, 4> kBackoffSeconds{60, 300, 900, 1800};
  // Where an unmeasured route sorts among measured ones.
  static constexpr qint64 kUnmeasuredRttMs = 1'048'576;
  static constexpr int kFailingPassesToPause = 3;
  static constexpr int kPausedPasses = 10;

  // `clock` null: the system clock.
  explicit PeerCandidateStore(const Clock* clock = nullptr);

  // The routes to try for `peer`, best first: direct endpoints, then tunnel
  // endpoints (each kind by measured round-trip time, unmeasured last, ties
  // in stored order), then the bridge, then `relays` in the given order.
  // Routes backing off are left out, except that one relay always stays
  // when relays were given. While paused only relays are offered.
  std::vector<PeerCandidate> candidatesFor(const std::string& peer, const std::vector<std::string>& relays) const;

  void noteFailure(const std::string& peer, const PeerCandidate& candidate);
  void noteSuccess(const std::string& peer, const PeerCandidate& candidate, std::optional<qint64> rttMs = std::nullopt,
                   bool countHit = true);
  // What the peer advertised; replaces its list (and forgets the health of
  // its direct and tunnel routes) unless it is the same list.
  void noteDirectEndpoints(const std::string& peer, const std::vector<std::string>& endpoints);
  // An address LAN discovery found: it goes first in the peer's list.
  void noteDiscoveredEndpoint(const std::string& peer, const std::string& endpoint);
  // The peer's bridge address, or empty when the bridge is gone.
  void noteBridgeEndpoint(const std::string& peer, const std::string& address);
  // This device's network changed: every route's health is forgotten.
  void noteNetworkChanged();
  // After a sync pass: the transfer failures of the peers reached directly,
  // and whether any peer was.
  void notePassResult(int failures, bool anyDirect);

  int hits(PeerRoute route) const;
  // Successes over direct, tunnel and bridge routes since the start.
  int directHits() const;
  std::map<PeerRoute, int> hitCounts() const { return hits_; }
  // Passes left during which only relay routes are offered.
  int pausedPasses() const { return pausedPasses_; }
  int failStreak() const { return failStreak_; }
  std::optional<std::string> bridgeOf(const std::string& peer) const;

  // Adds the lists of peers the store has none for (stored lists read at
  // start-up; live lists win).
  void importEndpoints(const Endpoints& endpoints);
  Endpoints exportEndpoints() const { return endpoints_; }

  // The stored form: compact JSON, peer -> array of endpoint texts; empty
  // for no peers.
  static std::string encodeEndpoints(const Endpoints& endpoints);
  // Skips members with an empty name or a value that is not an array, and
  // array items that are not non-empty texts; text that does not decode
  // gives nothing.
  static Endpoints decodeEndpoints(const std::string& text);

 private:
  struct Health {
    int failures = 0;
    std::optional<qint64> untilMs;
    std::optional<qint64> rttMs;
  };
  qint64 now() const;
  bool backingOff(const std::string& key) const;
  void forgetHealthWithPrefix(const std::string& prefix);

  const Clock& clock_;
  Endpoints endpoints_;
  std::map<std::string, Health> health_;
  std::map<std::string, std::string> bridges_;
  int pausedPasses_ = 0;
  int failStreak_ = 0;
  std::map<PeerRoute, int> hits_;
};

}  // namespace ql
