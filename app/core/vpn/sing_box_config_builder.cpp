/*
 * Turns the server list and the settings held in the builder into one sing-box JSON configuration.
 * The build first rewrites the server list, then settles the default outbound tag, and the DNS,
 * inbound and route sections are derived from that tag, so this order has to stay. The list of
 * alternate probe tags is shared too: a tag's position in it names both a local SOCKS inbound and
 * the route rule that ties that inbound to a server. Ports and an MTU outside the accepted range
 * are left out with a log line, so that one bad value does not cost the whole configuration.
 */
#include "app/core/vpn/sing_box_config_builder.h"

#include "app/core/util/text_decoding.h"
#include "app/core/vpn/engine_value_ranges.h"
#include "common/ip_address.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace ql {

// The text of data/ad_domains.txt, compiled in at build time.
extern const char* const kBuiltinAdDomainsText;

Q_LOGGING_CATEGORY(lcSingBox, "ql.singbox")

// Said in the log, otherwise the user's server or setting silently has no
// effect and nothing tells why.
void logLeftOutOfEngineConfig(std::string_view what, std::string_view field, std::int64_t value,
                              std::string_view range) {
  const auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
  // With a field name the value reads "port 70000"; with an empty one it is just "70000", for
  // callers whose `what` already names the setting.
  const QString valueText = field.empty() ? QString::number(value) : text(field) + u' ' + QString::number(value);
  qCWarning(lcSingBox).noquote() << QStringLiteral("%1 left out of the engine configuration: %2 is outside %3")
                                        .arg(text(what), valueText, text(range));
}

namespace {

// White space as the user may paste it (Unicode spaces and a byte-order mark
// included) is trimmed.
std::string trimmedText(std::string_view s) { return std::string(trimWhitespace(s)); }

std::string lowerCased(const std::string& s) {
  // Unicode-aware so that internationalised names typed in capitals match
  // what the resolver sees.
  return QString::fromStdString(s).toLower().toStdString();
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// "a.b.c.d/n" as a 32-bit network and prefix length; nullopt for anything else.
struct Ipv4Block {
  // Host bits are already cleared by the parser, in host byte order with the first octet highest.
  std::uint32_t network;
  int prefix;
};

std::optional<Ipv4Block> parseIpv4Block(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::uint32_t addr = 0;
  int parts = 0;
  std::size_t i = 0;
  while (i < slash) {
    std::uint32_t octet = 0;
    std::size_t digits = 0;
    // Up to four digits are read so that a fourth one is noticed and refused below; the cap also
    // keeps the octet at 9999 or less, so it cannot overflow.
    while (i < slash && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      octet = octet * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || octet > 255) return std::nullopt;
    addr = (addr << 8) | octet;
    ++parts;
    if (i < slash) {
      // A dot after the fourth octet is refused here. A dot right before the slash, as in
      // "1.2.3./8", ends the loop with three parts and fails the count below.
      if (text[i] != '.' || parts == 4) return std::nullopt;
      ++i;
    }
  }
  if (parts != 4) return std::nullopt;
  const auto prefixText = text.substr(slash + 1);
  // Two characters at most keep the number at 99 or less before the range check.
  if (prefixText.empty() || prefixText.size() > 2) return std::nullopt;
  int prefix = 0;
  for (char c : prefixText) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > 32) return std::nullopt;
  // Shifting a 32-bit value by 32 is undefined in C++, so /0 gets its zero mask separately. For
  // /30 the shift is 2 and the mask 0xFFFFFFFC.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return Ipv4Block{addr & mask, prefix};
}

bool overlaps(const Ipv4Block& a, const Ipv4Block& b) {
  const int prefix = std::min(a.prefix, b.prefix);
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (a.network & mask) == (b.network & mask);
}

}  // namespace

OrderedJson SingBoxConfigBuilder::buildJson() {
  dedupeServers();

  // Needs the deduplicated list, so that the tag belongs to a server that really gets an outbound
  // or endpoint below.
  std::string defaultTag = resolveDefaultTag();

  OrderedJson outbounds = OrderedJson::array();
  OrderedJson wireGuardEndpoints = OrderedJson::array();
  // One protocol after the other, each in server order; WireGuard servers
  // become endpoints.
  const auto appendAll = [&](auto tagOf, auto build) {
    using T = typename decltype(tagOf)::type;
    for (const Server& s : servers) {
      // The cast yields null for other protocols, so each pass picks up just its own servers. The
      // tag written here is the same one that rules and pools refer to.
      if (const T* v = s.as<T>()) outbounds.push_back(build(*v, s.outboundTag()));
    }
  };
  appendAll(std::type_identity<VlessServer>{}, &SingBoxConfigBuilder::vlessOutbound);
  appendAll(std::type_identity<ShadowsocksServer>{}, &SingBoxConfigBuilder::shadowsocksOutbound);
  appendAll(std::type_identity<TrojanServer>{}, &SingBoxConfigBuilder::trojanOutbound);
  appendAll(std::type_identity<VmessServer>{}, &SingBoxConfigBuilder::vmessOutbound);
  appendAll(std::type_identity<Hysteria2Server>{}, &SingBoxConfigBuilder::hysteria2Outbound);
  appendAll(std::type_identity<TuicServer>{}, &SingBoxConfigBuilder::tuicOutbound);
  for (const Server& s : servers) {
    if (const auto* wg = s.as<WireGuardServer>()) wireGuardEndpoints.push_back(wireGuardEndpoint(*wg, s.outboundTag()));
  }
  // Present in every configuration, because the private-range rule names it and the default and
  // Russian routes can fall to it.
  outbounds.push_back(OrderedJson{{"type", "direct"}, {"tag", kDirectTag}});

  // The pool is computed from the server's own tag, which puts that server first; only then does
  // the group's tag replace the default. The alternate probes are compared with the replaced tag,
  // so with a pool even the selected server can be probed on its own. A pool of one changes
  // nothing.
  const std::vector<std::string> pool = poolTags(defaultTag);
  if (pool.size() >= 2) defaultTag = kAutoSelectTag;
  const std::vector<std::string> altTags = altProbeTags(defaultTag);

  if (pool.size() >= 2) {
    OrderedJson urltest;
    urltest["type"] = "urltest";
    urltest["tag"] = kAutoSelectTag;
    urltest["outbounds"] = pool;
    urltest["url"] = endpoints.connectivityCheckUrl();
    urltest["interval"] = "20s";
    // In milliseconds: with the current server at 180 ms, another one takes over only when it
    // tests below 80 ms, which stops flapping between similar servers.
    urltest["tolerance"] = 100;
    urltest["idle_timeout"] = "10m";
    outbounds.push_back(std::move(urltest));
  }

  OrderedJson doc;
  doc["log"] = OrderedJson{{"level", logLevel}, {"timestamp", true}};
  doc["dns"] = dnsSection(defaultTag);
  doc["inbounds"] = inboundsSection(altTags);
  doc["outbounds"] = std::move(outbounds);
  if (!wireGuardEndpoints.empty()) doc["endpoints"] = std::move(wireGuardEndpoints);
  doc["route"] = routeSection(defaultTag, altTags);
  return doc;
}

std::string SingBoxConfigBuilder::buildJsonString() {
  // Invalid UTF-8 in an outside value must not abort the connect: such bytes
  // are written as U+FFFD instead of throwing.
  return buildJson().dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

// Keeps the first server of each outbound tag in list order, since the engine needs unique tags.
// It replaces the member list, so pointers obtained from findServer earlier no longer hold.
void SingBoxConfigBuilder::dedupeServers() {
  std::unordered_set<std::string> seen;
  std::vector<Server> kept;
  kept.reserve(servers.size());
  for (Server& s : servers) {
    if (!seen.insert(s.outboundTag()).second) continue;
    // The engine refuses the whole configuration when one outbound has a port
    // outside 1..65535, which would take every other server down with it. Such
    // a server is left out as if it were not in the list.
    if (!usablePort(s.port())) {
      logLeftOutOfEngineConfig("server " + s.id(), "port", s.port(), "1..65535");
      continue;
    }
    kept.push_back(std::move(s));
  }
  servers = std::move(kept);
}

// The pointer refers into the member list and lasts until that list changes. Null means the id is
// unknown or its server was dropped by dedupeServers; callers then fall back or skip.
const Server* SingBoxConfigBuilder::findServer(const std::string& id) const {
  for (const Server& s : servers) {
    if (s.id() == id) return &s;
  }
  return nullptr;
}

// Direct mode wins over a selected server. A selected id that is no longer in the list falls to
// the first server, and an empty list to direct.
std::string SingBoxConfigBuilder::resolveDefaultTag() const {
  if (directDefault) return kDirectTag;
  if (selectedServerId) {
    if (const Server* s = findServer(*selectedServerId)) return s->outboundTag();
  }
  if (!servers.empty()) return servers.front().outboundTag();
  return kDirectTag;
}

// Order follows the server list, not autoPoolIds: with servers A, B, C, pool ids C and B and
// default C, the result is C, B. Unknown ids drop out, and WireGuard servers are never members.
std::vector<std::string> SingBoxConfigBuilder::poolTags(const std::string& defaultTag) const {
  std::vector<std::string> tags;
  if (autoPoolIds.empty()) return tags;
  const std::unordered_set<std::string> pool(autoPoolIds.begin(), autoPoolIds.end());
  const auto eligible = [&](const Server& s) { return !s.is<WireGuardServer>() && pool.contains(s.id()); };
  // The current default leads the pool when it belongs to it.
  for (const Server& s : servers) {
    if (!eligible(s)) continue;
    if (s.outboundTag() == defaultTag) {
      tags.push_back(defaultTag);
      break;
    }
  }
  for (const Server& s : servers) {
    if (eligible(s) && !contains(tags, s.outboundTag())) tags.push_back(s.outboundTag());
  }
  return tags;
}

// The order of altProbeIds decides who gets a slot. With probing off the result is empty, so
// neither the inbounds nor the rules for alternate probes are written.
std::vector<std::string> SingBoxConfigBuilder::altProbeTags(const std::string& defaultTag) const {
  std::vector<std::string> tags;
  if (!probeInboundsEnabled) return tags;
  for (const std::string& id : altProbeIds) {
    // Counts accepted tags, so unknown, repeated or default ids do not use up a slot.
    if (static_cast<int>(tags.size()) >= kMaxAltProbes) break;
    const Server* s = findServer(id);
    if (!s) continue;
    const std::string tag = s->outboundTag();
    if (tag == defaultTag || contains(tags, tag)) continue;
    tags.push_back(tag);
  }
  return tags;
}

// Answers the queries that the hijack-dns rule in routeSection captures. Lookups take the same
// default outbound as ordinary traffic, so they do not leave beside the tunnel.
OrderedJson SingBoxConfigBuilder::dnsSection(const std::string& defaultTag) const {
  const auto dnsServer = [&](const std::string& tag, const std::string& address) {
    OrderedJson s;
    s["type"] = "udp";
    s["tag"] = tag;
    s["server"] = address;
    // The engine refuses a detour to the plain direct outbound.
    if (defaultTag != kDirectTag) s["detour"] = defaultTag;
    return s;
  };
  OrderedJson list = OrderedJson::array();
  if (adBlockMode == AdBlockMode::adguardDns) {
    list.push_back(dnsServer("dns-0", endpoints.adguardDnsPrimary));
    list.push_back(dnsServer("dns-1", endpoints.adguardDnsSecondary));
  } else {
    list.push_back(dnsServer("dns-remote", endpoints.dnsResolver));
  }
  OrderedJson dns;
  dns["servers"] = list;
  // Must name a listed server; both branches above add at least one, so the front element exists.
  dns["final"] = list.front()["tag"];
  // Goes with the rule in routeSection that rejects global IPv6: names are not resolved to
  // addresses that would then be refused.
  dns["strategy"] = "ipv4_only";
  return dns;
}

OrderedJson SingBoxConfigBuilder::inboundsSection(const std::vector<std::string>& altTags) const {
  OrderedJson inbounds = OrderedJson::array();
  OrderedJson tun;
  tun["type"] = "tun";
  tun["tag"] = kTunInboundTag;
  tun["address"] = OrderedJson::array({"172.19.0.1/30"});
  // The engine refuses the whole configuration for a negative MTU and cannot
  // bring up a TUN adapter with a zero one; without the key it takes its own
  // default.
  if (usableMtu(tunMtu)) {
    tun["mtu"] = tunMtu;
  } else {
    logLeftOutOfEngineConfig(std::string("mtu of ") + kTunInboundTag, "", tunMtu, "68..65535");
  }
  tun["auto_route"] = true;
  tun["strict_route"] = false;
  tun["stack"] = "gvisor";
  if (isLinux) {
    tun["interface_name"] = "quilvpn0";
    // Keep local and multicast traffic off the tunnel, except the ranges the
    // home LAN route needs to reach through it.
    static const char* const kLocalRanges[] = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16",
                                               "224.0.0.0/4"};
    OrderedJson exclude = OrderedJson::array();
    for (const char* range : kLocalRanges) {
      // Dereferenced without a check because each literal in the table parses. A new entry must be
      // a valid IPv4 block too.
      const Ipv4Block block = *parseIpv4Block(range);
      const bool coveredByHome = std::any_of(homeLanCidrs.begin(), homeLanCidrs.end(), [&](const std::string& c) {
        const auto home = parseIpv4Block(trimmedText(c));
        return home && overlaps(*home, block);
      });
      if (!coveredByHome) exclude.push_back(range);
    }
    tun["route_exclude_address"] = std::move(exclude);
  }
  inbounds.push_back(std::move(tun));

  const auto socks = [](const std::string& tag, int port) {
    OrderedJson in;
    in["type"] = "socks";
    in["tag"] = tag;
    // Loopback only, so other machines on the network cannot use the probe ports as a proxy.
    in["listen"] = "127.0.0.1";
    in["listen_port"] = port;
    return in;
  };
  if (probeInboundsEnabled) inbounds.push_back(socks(kProbeInboundTag, kProbePort));
  for (std::size_t i = 0; i < altTags.size(); ++i) {
    // Tag and port both come from the index, and routeSection builds the same tag from the same
    // list. For i = 1 the tag ends in "1" and the port is kFirstAltProbePort + 1.
    inbounds.push_back(socks(kAltProbeInboundTagPrefix + std::to_string(i), kFirstAltProbePort + static_cast<int>(i)));
  }
  return inbounds;
}

// The engine takes the first rule that routes or rejects a connection, so the order of the blocks
// below is their priority; what matches none goes to `final`.
OrderedJson SingBoxConfigBuilder::routeSection(const std::string& defaultTag,
                                               const std::vector<std::string>& altTags) const {
  OrderedJson rules = OrderedJson::array();
  // Has to come first: the protocol rule after it and the domain rules further down rely on what
  // sniffing finds out, while sniffing itself does not end the matching.
  rules.push_back(OrderedJson{{"action", "sniff"}});
  rules.push_back(OrderedJson{{"protocol", "dns"}, {"action", "hijack-dns"}});

  // Placed above the address and domain rules so that a probe measures its own server, even when
  // its target would match one of them.
  for (std::size_t i = 0; i < altTags.size(); ++i) {
    OrderedJson r;
    r["inbound"] = OrderedJson::array({kAltProbeInboundTagPrefix + std::to_string(i)});
    r["outbound"] = altTags[i];
    rules.push_back(std::move(r));
  }

  if (!homeLanCidrs.empty()) {
    // Without a home server, or with one that is not in the list, the home LAN uses the default
    // outbound.
    std::string homeTag = defaultTag;
    if (homeRouteServerId) {
      if (const Server* s = findServer(*homeRouteServerId)) homeTag = s->outboundTag();
    }
    OrderedJson r;
    r["ip_cidr"] = homeLanCidrs;
    r["outbound"] = homeTag;
    rules.push_back(std::move(r));
  }

  {
    OrderedJson r;
    r["ip_cidr"] = OrderedJson::array({"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"});
    r["outbound"] = kDirectTag;
    rules.push_back(std::move(r));
  }
  // The tunnel resolves IPv4 only; global IPv6 is refused so that nothing
  // leaks around it.
  rules.push_back(OrderedJson{{"ip_cidr", OrderedJson::array({"2000::/3"})}, {"action", "reject"}});

  std::vector<std::string> forcedCidrs;
  std::vector<std::string> forcedDomains;
  for (const std::string& raw : forceTunnelEntries) {
    const std::string entry = trimmedText(raw);
    if (entry.empty() || entry.front() == '#') continue;
    if (looksLikeCidr(entry)) {
      forcedCidrs.push_back(entry);
    } else {
      forcedDomains.push_back(lowerCased(entry));
    }
  }
  // Forced entries stand before the Russian and ad rules, so a name listed here goes through the
  // default outbound even if those would send it elsewhere or reject it.
  if (!forcedCidrs.empty()) {
    OrderedJson r;
    r["ip_cidr"] = forcedCidrs;
    r["outbound"] = defaultTag;
    rules.push_back(std::move(r));
  }
  if (!forcedDomains.empty()) {
    std::vector<std::string> suffixes;
    // The leading dot limits the suffix to subdomains: "example.com" covers "a.example.com" but
    // not "myexample.com". The name itself is matched by the `domain` list; either match is enough
    // for the rule.
    for (const auto& d : forcedDomains) suffixes.push_back("." + d);
    OrderedJson r;
    r["domain"] = forcedDomains;
    r["domain_suffix"] = suffixes;
    r["outbound"] = defaultTag;
    rules.push_back(std::move(r));
  }

  // Without a tag neither the Russian rules nor their rule set are written, and that traffic
  // follows the remaining rules.
  const std::optional<std::string> ruTag = russiaOutboundTag();
  if (ruTag) {
    for (auto& r : russiaRules(*ruTag)) rules.push_back(std::move(r));
  }
  // Last among the rules, so a domain that a forced or Russian rule has already matched is routed,
  // not rejected.
  for (auto& r : adBlockRules()) rules.push_back(std::move(r));

  OrderedJson ruleSets = OrderedJson::array();
  // The same two conditions that make russiaRules refer to "geoip-ru". Keep them in step, as the
  // engine refuses a rule that names an undeclared rule set.
  if (geoipRuEnabled && ruTag) {
    ruleSets.push_back(
        OrderedJson{{"type", "local"}, {"tag", "geoip-ru"}, {"format", "binary"}, {"path", kGeoipRuPlaceholder}});
  }
  // Pairs with the geosite case of adBlockRules, which refers to this tag.
  if (adBlockMode == AdBlockMode::geosite) {
    ruleSets.push_back(
        OrderedJson{{"type", "local"}, {"tag", "geosite-ads"}, {"format", "binary"}, {"path", kGeositeAdsPlaceholder}});
  }

  OrderedJson route;
  route["rules"] = std::move(rules);
  route["final"] = defaultTag;
  route["auto_detect_interface"] = true;
  if (!ruleSets.empty()) route["rule_set"] = std::move(ruleSets);
  return route;
}

// Direct wins over a target server. A target that is not in the list gives none instead of direct,
// so the traffic stays on the ordinary route.
std::optional<std::string> SingBoxConfigBuilder::russiaOutboundTag() const {
  if (ruDirect) return std::string(kDirectTag);
  if (ruTargetServerId) {
    if (const Server* s = findServer(*ruTargetServerId)) return s->outboundTag();
  }
  return std::nullopt;
}

std::vector<OrderedJson> SingBoxConfigBuilder::russiaRules(const std::string& tag) const {
  std::vector<OrderedJson> out;
  std::vector<std::string> domains;
  std::vector<std::string> suffixes;
  for (const std::string& d : ruDomains) {
    if (!domainOk(d)) continue;
    domains.push_back(d);
    suffixes.push_back("." + d);
  }
  if (ruWideDomains) {
    // The zones go only into the suffix list, so a rule can arise even when no single domain is
    // listed; hence the separate emptiness checks below.
    for (const char* zone : {"ru", "su", "xn--p1ai"}) suffixes.push_back(zone);
  }
  // With both lists empty the rule would carry an outbound but no condition, so it is left out.
  if (!domains.empty() || !suffixes.empty()) {
    OrderedJson r;
    if (!domains.empty()) r["domain"] = domains;
    if (!suffixes.empty()) r["domain_suffix"] = suffixes;
    r["outbound"] = tag;
    out.push_back(std::move(r));
  }
  // A rule of its own, so that an address match is enough without its domain being listed.
  if (geoipRuEnabled) {
    OrderedJson r;
    r["rule_set"] = OrderedJson::array({"geoip-ru"});
    r["outbound"] = tag;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<OrderedJson> SingBoxConfigBuilder::adBlockRules() const {
  std::vector<OrderedJson> out;
  switch (adBlockMode) {
    case AdBlockMode::off:
    // Adds no route rule because this mode works through the resolvers chosen in dnsSection.
    case AdBlockMode::adguardDns:
      break;
    case AdBlockMode::builtinDomains: {
      std::vector<std::string> domains;
      std::vector<std::string> suffixes;
      for (const std::string& d : builtinAdDomains()) {
        if (!domainOk(d)) continue;
        domains.push_back(d);
        suffixes.push_back("." + d);
      }
      if (!domains.empty()) {
        OrderedJson r;
        r["domain"] = domains;
        r["domain_suffix"] = suffixes;
        r["action"] = "reject";
        out.push_back(std::move(r));
      }
      break;
    }
    case AdBlockMode::geosite: {
      OrderedJson r;
      r["rule_set"] = OrderedJson::array({"geosite-ads"});
      r["action"] = "reject";
      out.push_back(std::move(r));
      break;
    }
  }
  return out;
}

const std::vector<std::string>& SingBoxConfigBuilder::builtinAdDomains() {
  // Parsed once, on first use, which C++ makes thread-safe for a local static; the returned
  // reference stays valid until the program's static objects are destroyed.
  static const std::vector<std::string> domains = [] {
    std::vector<std::string> out;
    std::string_view text = kBuiltinAdDomainsText;
    while (!text.empty()) {
      const auto eol = text.find('\n');
      const std::string line = trimmedText(text.substr(0, eol));
      // A last line without a newline gives npos: the substr above has then taken the whole rest,
      // and the emptied view ends the loop.
      text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
      if (!line.empty() && line.front() != '#') out.push_back(line);
    }
    return out;
  }();
  return domains;
}

// Only a network the engine reads goes to its address rule: one entry it
// cannot read ("1.2.3.4/+8", "999.1.1.1/8") would make it refuse the whole
// configuration, and the tunnel would not start.
bool SingBoxConfigBuilder::looksLikeCidr(std::string_view entry) { return isIpNetwork(entry); }

// Checks characters only, and only ASCII ones pass, so an internationalised name must already be
// in its "xn--" form. Entries with spaces, slashes or wildcards are refused, and the callers skip
// them.
bool SingBoxConfigBuilder::domainOk(std::string_view entry) {
  if (entry.empty()) return false;
  return std::all_of(entry.begin(), entry.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

}  // namespace ql
