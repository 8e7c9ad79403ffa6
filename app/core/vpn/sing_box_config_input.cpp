/*
 * Turns a JSON object into a filled SingBoxConfigBuilder, one input key at a time. A table maps
 * each accepted key to a small reader that checks the JSON type and stores the value in one
 * builder field. The loop walks the input and looks up each key, so the input's order decides
 * which of several errors is reported. Errors leave by exception, so the caller never gets a
 * half-filled builder.
 */
#include "app/core/vpn/sing_box_config_input.h"

#include <cstdint>
#include <functional>
#include <map>

namespace ql {

namespace {

// Marked noreturn because readAdBlockMode ends in a call to it and has no return value on that
// path.
[[noreturn]] void fail(const std::string& key, const std::string& what) {
  throw SingBoxInputError("\"" + key + "\": " + what);
}

bool readBool(const std::string& key, const OrderedJson& v) {
  if (!v.is_boolean()) fail(key, "expected true or false");
  return v.get<bool>();
}

std::string readText(const std::string& key, const OrderedJson& v) {
  if (!v.is_string()) fail(key, "expected a string");
  return v.get<std::string>();
}

std::optional<std::string> readOptionalText(const std::string& key, const OrderedJson& v) {
  if (v.is_null()) return std::nullopt;
  return readText(key, v);
}

// One element of another type rejects the whole list; nothing is skipped or converted. An empty
// array is valid and gives an empty list.
std::vector<std::string> readTextList(const std::string& key, const OrderedJson& v) {
  if (!v.is_array()) fail(key, "expected an array of strings");
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) fail(key, "expected an array of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The value is read as 64 bits first so that the range test sees it before it is narrowed.
// 3000000000 is refused because it exceeds 2147483647, and 1280.0 is refused earlier because JSON
// stores it as a floating-point number.
int readInt(const std::string& key, const OrderedJson& v) {
  if (!v.is_number_integer()) fail(key, "expected an integer");
  const auto n = v.get<std::int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) fail(key, "integer out of range");
  return static_cast<int>(n);
}

AdBlockMode readAdBlockMode(const std::string& key, const OrderedJson& v) {
  // Stricter than the settings reader: a misspelt mode in a harness input is
  // an error, not a silent "off".
  const std::string name = readText(key, v);
  // Names are compared through adBlockModeName, so the spelling lives in one place. A new mode
  // must be added to this list and to the message below, or its name is rejected here.
  for (AdBlockMode m : {AdBlockMode::off, AdBlockMode::adguardDns, AdBlockMode::builtinDomains, AdBlockMode::geosite}) {
    if (adBlockModeName(m) == name) return m;
  }
  fail(key, "expected one of off, adguardDns, builtinDomains, geosite");
}

}  // namespace

SingBoxConfigBuilder singBoxBuilderFromJson(const OrderedJson& input) {
  if (!input.is_object()) throw SingBoxInputError("the input must be a JSON object");
  SingBoxConfigBuilder b;
  using Reader = std::function<void(const std::string&, const OrderedJson&)>;
  // The readers capture the local builder by reference, so the table must not outlive this call. A
  // new builder input needs a row here, or its key is refused as unknown.
  const std::map<std::string, Reader> readers = {
      {"servers",
       [&](const std::string& k, const OrderedJson& v) {
         if (!v.is_array()) fail(k, "expected an array of server objects");
         for (const auto& s : v) b.servers.push_back(Server::fromJson(s));
       }},
      {"selectedServerId", [&](auto& k, auto& v) { b.selectedServerId = readOptionalText(k, v); }},
      {"directDefault", [&](auto& k, auto& v) { b.directDefault = readBool(k, v); }},
      {"autoPoolIds", [&](auto& k, auto& v) { b.autoPoolIds = readTextList(k, v); }},
      {"altProbeIds", [&](auto& k, auto& v) { b.altProbeIds = readTextList(k, v); }},
      {"probeInboundsEnabled", [&](auto& k, auto& v) { b.probeInboundsEnabled = readBool(k, v); }},
      {"adBlockMode", [&](auto& k, auto& v) { b.adBlockMode = readAdBlockMode(k, v); }},
      {"ruDirect", [&](auto& k, auto& v) { b.ruDirect = readBool(k, v); }},
      {"ruTargetServerId", [&](auto& k, auto& v) { b.ruTargetServerId = readOptionalText(k, v); }},
      {"ruDomains", [&](auto& k, auto& v) { b.ruDomains = readTextList(k, v); }},
      {"ruWideDomains", [&](auto& k, auto& v) { b.ruWideDomains = readBool(k, v); }},
      {"geoipRuEnabled", [&](auto& k, auto& v) { b.geoipRuEnabled = readBool(k, v); }},
      {"forceTunnelEntries", [&](auto& k, auto& v) { b.forceTunnelEntries = readTextList(k, v); }},
      {"homeLanCidrs", [&](auto& k, auto& v) { b.homeLanCidrs = readTextList(k, v); }},
      {"homeRouteServerId", [&](auto& k, auto& v) { b.homeRouteServerId = readOptionalText(k, v); }},
      {"tunMtu", [&](auto& k, auto& v) { b.tunMtu = readInt(k, v); }},
      {"logLevel", [&](auto& k, auto& v) { b.logLevel = readText(k, v); }},
      {"isLinux", [&](auto& k, auto& v) { b.isLinux = readBool(k, v); }},
      {"dnsResolver", [&](auto& k, auto& v) { b.endpoints.dnsResolver = readText(k, v); }},
      {"adguardDnsPrimary", [&](auto& k, auto& v) { b.endpoints.adguardDnsPrimary = readText(k, v); }},
      {"adguardDnsSecondary", [&](auto& k, auto& v) { b.endpoints.adguardDnsSecondary = readText(k, v); }},
      {"connectivityCheckHost", [&](auto& k, auto& v) { b.endpoints.connectivityCheckHost = readText(k, v); }},
  };
  for (const auto& [key, value] : input.items()) {
    const auto it = readers.find(key);
    // The lookup comes before the null test, so an unknown key is an error even when its value is
    // null.
    if (it == readers.end()) throw SingBoxInputError("unknown input key \"" + key + "\"");
    if (value.is_null()) continue;  // null keeps the default, like a missing key
    it->second(key, value);
  }
  return b;
}

}  // namespace ql
