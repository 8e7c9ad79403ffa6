#pragma once

// Which relays a slot knows and which one it prefers: the list in use order
// (the built-in endpoints, then the account service's), Russian relays first
// on a device in Russia, the region and weight tables the account service
// hands out, and the choice among measured relays by time, region and weight.
// Pure functions; the controller keeps the settings and the measurements.

#include "app/core/util/random_source.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql {

// A measured relay: endpoint and milliseconds, kRelayUnreachableMs when it
// did not answer.
using RelayTiming = std::pair<std::string, std::int64_t>;

inline constexpr std::int64_t kRelayUnreachableMs = std::int64_t(1) << 30;
// Relays answering within this much of the fastest one count as equally
// near; the weights decide among them.
inline constexpr std::int64_t kRelayNearMs = 80;
inline constexpr std::int64_t kRelayMinWeight = 1;
inline constexpr std::int64_t kRelayMaxWeight = 1000;

// The entries of a "," separated text, trimmed, empty ones dropped.
std::vector<std::string> splitRelayEndpoints(std::string_view text);

// The built-in endpoints followed by the stored account list, repeats
// dropped, order kept; the first built-in endpoint alone (or `fallback`)
// when nothing is left.
std::vector<std::string> mergeRelayHosts(std::string_view defaults, std::string_view stored, std::string_view fallback);

// On a device in Russia the relays of region "ru" come first, each group in
// its order; otherwise (or without any "ru" relay) the list as it is.
std::vector<std::string> orderRelayHosts(std::vector<std::string> hosts,
                                         const std::map<std::string, std::string>& regions, bool inRussia);

// The locale's country decides ("en_RU" is in Russia, "ru_KZ" is not); a
// locale without one is in Russia when its language is Russian ("ru").
bool deviceInRussia(const QString& localeName);

// The stored tables: a JSON object of endpoint -> region, endpoint ->
// weight. Anything else reads as empty; a weight that is no integer reads
// as 1.
std::map<std::string, std::string> relayRegionsFrom(const std::string& text);
std::map<std::string, std::int64_t> relayWeightsFrom(const std::string& text);

// The relay to prefer among measured ones: the reachable ones, only the
// "ru" ones on a device in Russia when there are any, then among those
// within kRelayNearMs of the fastest a draw by weight (clamped to 1..1000,
// 1 when unknown). None when no relay answered.
std::optional<std::string> pickOptimalRelay(const std::vector<RelayTiming>& timings,
                                            const std::map<std::string, std::string>& regions,
                                            const std::map<std::string, std::int64_t>& weights, bool inRussia,
                                            RandomSource& random);

}  // namespace ql
