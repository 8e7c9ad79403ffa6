/*
 * Walks a built configuration once per section and collects complaints instead of stopping at the
 * first, so one document can yield several lines. Definitions come before references: outbound,
 * endpoint and inbound tags are gathered into sets first, then selectors, DNS servers and route
 * rules are looked up in them. A new check that resolves a tag has to run after the set it reads
 * is filled.
 */
#include "config_invariants.h"

#include <set>

namespace ql::test {

namespace {

// A number the engine takes for `key`, when the key is there at all.
void checkRange(const OrderedJson& obj, const char* key, long long low, long long high, const std::string& where,
                std::vector<std::string>& out) {
  if (!obj.contains(key)) return;
  const auto& v = obj[key];
  // The type test comes first because get would throw on text. Both limits are allowed: an mtu of
  // 68 passes, 67 is reported.
  if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high) {
    out.push_back(where + ": " + key + " " + v.dump() + " is outside " + std::to_string(low) + ".." +
                  std::to_string(high));
  }
}

// A missing port is accepted, so entries that have none need no special case.
void checkPort(const OrderedJson& obj, const char* key, const std::string& where, std::vector<std::string>& out) {
  if (!obj.contains(key)) return;
  const auto& p = obj[key];
  if (!p.is_number_integer() || p.get<long long>() < 1 || p.get<long long>() > 65535) {
    out.push_back(where + ": " + key + " " + p.dump() + " is not a port");
  }
}

}  // namespace

std::vector<std::string> configViolations(const OrderedJson& doc) {
  std::vector<std::string> out;
  const std::vector<std::string> topKeys = {"log", "dns", "inbounds", "outbounds", "endpoints", "route"};
  // Only moves forward, so sections may be left out but not swapped. With dns after route, next
  // goes from 5 to 6 looking for dns, hits the end, and dns is reported along with any key after
  // it.
  std::size_t next = 0;
  for (const auto& item : doc.items()) {
    while (next < topKeys.size() && topKeys[next] != item.key()) ++next;
    if (next == topKeys.size()) out.push_back("top-level key out of order or unknown: " + item.key());
  }
  if (doc.contains("endpoints") && doc["endpoints"].empty()) out.push_back("empty endpoints list written");

  // Outbounds and endpoints share one set, since a rule or detour may name either; a tag used in
  // both lists is a duplicate.
  std::set<std::string> outboundTags;
  const auto define = [&](const OrderedJson& list, const char* section) {
    for (const auto& o : list) {
      const std::string tag = o.value("tag", "");
      if (tag.empty()) out.push_back(std::string(section) + " entry without tag");
      if (!outboundTags.insert(tag).second) out.push_back("duplicate outbound tag " + tag);
      checkPort(o, "server_port", tag, out);
      checkRange(o, "mtu", 68, 65535, tag, out);
      if (o.contains("peers")) {
        for (const auto& peer : o["peers"]) {
          checkPort(peer, "port", tag + " peer", out);
          checkRange(peer, "persistent_keepalive_interval", 0, 65535, tag + " peer", out);
        }
      }
      // Brackets around an IPv6 address belong to URL notation; here the address stands bare, as
      // 2001:db8::1.
      const std::string server = o.value("server", "");
      if (!server.empty() && server.front() == '[') out.push_back(tag + ": bracketed server address " + server);
    }
  };
  define(doc.value("outbounds", OrderedJson::array()), "outbounds");
  define(doc.value("endpoints", OrderedJson::array()), "endpoints");

  std::set<std::string> inboundTags;
  for (const auto& in : doc.value("inbounds", OrderedJson::array())) {
    const std::string tag = in.value("tag", "");
    if (!inboundTags.insert(tag).second) out.push_back("duplicate inbound tag " + tag);
    checkPort(in, "listen_port", tag, out);
    checkRange(in, "mtu", 68, 65535, tag, out);
  }

  const auto needOutbound = [&](const std::string& tag, const std::string& where) {
    if (!outboundTags.contains(tag)) out.push_back(where + " names unknown outbound " + tag);
  };
  // A second pass, because a selector may name a member that is defined after it or among the
  // endpoints.
  for (const auto& o : doc.value("outbounds", OrderedJson::array())) {
    if (o.value("type", "") == "urltest" || o.value("type", "") == "selector") {
      if (o["outbounds"].size() < 2) out.push_back("selector with fewer than two members");
      for (const auto& member : o["outbounds"]) needOutbound(member.get<std::string>(), "selector");
    }
  }

  std::set<std::string> dnsTags;
  const auto& dns = doc["dns"];
  for (const auto& s : dns["servers"]) {
    if (!dnsTags.insert(s.value("tag", "")).second) out.push_back("duplicate DNS tag");
    if (s.contains("detour")) {
      needOutbound(s["detour"].get<std::string>(), "DNS detour");
      // Needs its own check: direct can be a defined outbound, and then the lookup above accepts
      // it.
      if (s["detour"] == "direct") out.push_back("DNS detour to the plain direct outbound");
    }
  }
  // An absent final reads as an empty string, which matches no tagged server, so leaving it out is
  // reported too.
  if (!dnsTags.contains(dns.value("final", ""))) out.push_back("DNS final names no DNS server");

  const auto& route = doc["route"];
  std::set<std::string> ruleSetTags;
  for (const auto& rs : route.value("rule_set", OrderedJson::array())) {
    if (!ruleSetTags.insert(rs.value("tag", "")).second) out.push_back("duplicate rule set tag");
    const std::string path = rs.value("path", "");
    if (path != "__GEOIP_RU_SRS__" && path != "__GEOSITE_ADS_SRS__") out.push_back("rule set path " + path);
  }
  // Filled from the route rules only and compared with the defined tags after the loop.
  std::set<std::string> ruleSetsUsed;
  for (const auto& rule : route["rules"]) {
    if (rule.contains("outbound")) needOutbound(rule["outbound"].get<std::string>(), "route rule");
    if (!rule.contains("outbound") && !rule.contains("action")) out.push_back("rule without outbound or action");
    for (const auto& in : rule.value("inbound", OrderedJson::array())) {
      if (!inboundTags.contains(in.get<std::string>())) out.push_back("rule names unknown inbound " + in.dump());
    }
    for (const auto& rs : rule.value("rule_set", OrderedJson::array())) {
      ruleSetsUsed.insert(rs.get<std::string>());
      if (!ruleSetTags.contains(rs.get<std::string>())) out.push_back("rule names unknown rule set " + rs.dump());
    }
  }
  for (const auto& tag : ruleSetTags) {
    if (!ruleSetsUsed.contains(tag)) out.push_back("rule set " + tag + " is never used");
  }
  needOutbound(route.value("final", ""), "route final");
  return out;
}

}  // namespace ql::test
