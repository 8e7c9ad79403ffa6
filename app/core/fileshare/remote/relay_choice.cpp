/*
 * Turns comma-separated endpoint lists, a locale name and JSON tables into the inputs of a relay
 * choice, and makes that choice. A list is split, merged without repeats and then ordered by
 * region; measured times are narrowed by reachability, region and nearness before a weighted draw.
 * Unusable table text yields an empty table, and an unusable weight yields 1. The only state kept
 * between calls is a compiled pattern, and the randomness comes from the caller.
 */
#include "app/core/fileshare/remote/relay_choice.h"

#include "app/core/util/json.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <set>

namespace ql {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The value's text: a string as it is, anything else as JSON.
std::string textOf(const OrderedJson& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The whole trimmed text has to be one integer: "12" passes, while "12ms", "1.5", "+3" and a value
// beyond 64 bits give nothing.
std::optional<std::int64_t> integerOf(const std::string& text) {
  const std::string t = trimmed(text);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> splitRelayEndpoints(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // After a trailing comma start equals the size, which is still a valid start for substr and
  // gives an empty entry that is dropped. "a, ,b" gives "a" and "b".
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string_view::npos ? text.size() : comma;
    std::string entry = trimmed(text.substr(start, end - start));
    if (!entry.empty()) out.push_back(std::move(entry));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<std::string> mergeRelayHosts(std::string_view defaults, std::string_view stored,
                                         std::string_view fallback) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (std::string_view text : {defaults, stored}) {
    for (auto& entry : splitRelayEndpoints(text)) {
      // insert copies the entry into the set, so moving it into the list afterwards is fine.
      // Defaults "a,b" and stored "b,c" give a, b, c.
      if (seen.insert(entry).second) out.push_back(std::move(entry));
    }
  }
  if (out.empty()) {
    auto first = splitRelayEndpoints(fallback);
    if (!first.empty()) out.push_back(first.front());
  }
  return out;
}

std::vector<std::string> orderRelayHosts(std::vector<std::string> hosts,
                                         const std::map<std::string, std::string>& regions, bool inRussia) {
  if (!inRussia) return hosts;
  const auto isRu = [&](const std::string& host) {
    const auto it = regions.find(host);
    return it != regions.end() && it->second == "ru";
  };
  // The partition has to be stable, since the position within each group is the order of use.
  std::stable_partition(hosts.begin(), hosts.end(), isRu);
  return hosts;
}

bool deviceInRussia(const QString& localeName) {
  static const QRegularExpression country(QStringLiteral("[_-]([A-Za-z]{2})"));
  const auto match = country.match(localeName);
  if (match.hasMatch()) return match.captured(1).toUpper() == QStringLiteral("RU");
  return localeName.toLower().startsWith(QStringLiteral("ru"));
}

std::map<std::string, std::string> relayRegionsFrom(const std::string& text) {
  std::map<std::string, std::string> out;
  if (text.empty()) return out;
  const OrderedJson doc = parseJsonText(text);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [host, region] : doc.items()) out[host] = textOf(region);
  return out;
}

std::map<std::string, std::int64_t> relayWeightsFrom(const std::string& text) {
  std::map<std::string, std::int64_t> out;
  if (text.empty()) return out;
  const OrderedJson doc = parseJsonText(text);
  if (doc.is_discarded() || !doc.is_object()) return out;
  // Numbers and strings go through the same text, so 5 and "5" both read as 5, while 2.5 leaves
  // ".5" unread and becomes 1.
  for (const auto& [host, weight] : doc.items()) out[host] = integerOf(textOf(weight)).value_or(1);
  return out;
}

std::optional<std::string> pickOptimalRelay(const std::vector<RelayTiming>& timings,
                                            const std::map<std::string, std::string>& regions,
                                            const std::map<std::string, std::int64_t>& weights, bool inRussia,
                                            RandomSource& random) {
  std::vector<RelayTiming> kept;
  for (const auto& t : timings) {
    if (t.second < kRelayUnreachableMs) kept.push_back(t);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (kept.empty()) return std::nullopt;
  if (inRussia) {
    const auto isRu = [&](const RelayTiming& t) {
      const auto it = regions.find(t.first);
      return it != regions.end() && it->second == "ru";
    };
    if (std::any_of(kept.begin(), kept.end(), isRu)) std::erase_if(kept, [&](const auto& t) { return !isRu(t); });
  }
  // Taken after the region filter, so nearness is measured from the fastest relay still allowed,
  // not from a faster one just removed.
  const std::int64_t best = kept.front().second;
  std::vector<std::pair<std::string, std::int64_t>> near;  // endpoint, weight
  for (const auto& [host, ms] : kept) {
    if (ms > best + kRelayNearMs) continue;
    const auto w = weights.find(host);
    near.emplace_back(host,
                      std::clamp(w == weights.end() ? std::int64_t{1} : w->second, kRelayMinWeight, kRelayMaxWeight));
  }
  if (near.size() == 1) return near.front().first;
  std::int64_t total = 0;
  for (const auto& n : near) total += n.second;
  // With a at 40 ms, b at 100 and c at 130, c lies past 120 and drops out. Weights 1 and 3 give a
  // draw from 0 to 3: 0 picks a, and 1 to 3 pick b. The clamp keeps every weight positive, so
  // total is never zero here.
  auto draw = static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(total)));
  for (const auto& [host, weight] : near) {
    draw -= weight;
    if (draw < 0) return host;
  }
  return near.front().first;
}

}  // namespace ql
