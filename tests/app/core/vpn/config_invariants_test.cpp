// The structural checks run on every built configuration; they only prove
// something if they notice a broken document. Each case damages one thing in
// a sound, fully featured document and expects the matching complaint.
#include "config_invariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace ql::test {
namespace {

using J = OrderedJson;

// Parses the golden file anew on each call, so a caller may damage the result freely. If the file
// can't be read, the text is empty and parse throws, which fails the test instead of checking an
// empty document.
J soundDocument() {
  // The path starts from the source directory given at build time, so the test doesn't depend on
  // its working directory.
  std::ifstream in(std::filesystem::path(QL_SOURCE_DIR) / "tests/app/core/vpn/golden/everything.json",
                   std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return J::parse(s.str());
}

// Returns a reference into doc, so edits through it change the document itself. An unknown tag
// throws; a case whose target has left the golden file therefore fails loudly instead of damaging
// nothing.
J& outbound(J& doc, const std::string& tag) {
  for (auto& o : doc["outbounds"]) {
    if (o["tag"] == tag) return o;
  }
  throw std::runtime_error("no outbound " + tag);
}

// The complaint is the whole expected line, compared exactly, so rewording a message in
// configViolations means changing it here too.
struct Damage {
  const char* name;
  std::function<void(J&)> apply;
  const char* complaint;
};

// The baseline for the cases below: a complaint found there comes from the damage only if the
// untouched document yields none. Comparing with an empty vector prints the unexpected lines on
// failure.
TEST(ConfigInvariants, SoundDocumentPasses) {
  EXPECT_EQ(configViolations(soundDocument()), std::vector<std::string>{});
}

TEST(ConfigInvariants, EachKindOfDamageIsReported) {
  // Several cases pick entries by position: inbounds 0 and 1 have to be tun-in and probe-in,
  // endpoint 0 srv-home-wg, and rule 2 one with an outbound and no action. Reordering the golden
  // file means adjusting these indexes.
  const Damage cases[] = {
      {"duplicate outbound tag", [](J& d) { outbound(d, "srv-ru-msk")["tag"] = "srv-de-reality"; },
       "duplicate outbound tag srv-de-reality"},
      {"endpoint reuses an outbound tag", [](J& d) { d["endpoints"][0]["tag"] = "direct"; },
       "duplicate outbound tag direct"},
      {"duplicate inbound tag", [](J& d) { d["inbounds"][3]["tag"] = "probe-alt-in-0"; },
       "duplicate inbound tag probe-alt-in-0"},
      {"pool names a missing outbound", [](J& d) { outbound(d, "auto-select")["outbounds"].push_back("srv-gone"); },
       "selector names unknown outbound srv-gone"},
      {"pool of one", [](J& d) { outbound(d, "auto-select")["outbounds"] = J::array({"srv-ru-msk"}); },
       "selector with fewer than two members"},
      {"rule names a missing outbound", [](J& d) { d["route"]["rules"][2]["outbound"] = "srv-gone"; },
       "route rule names unknown outbound srv-gone"},
      {"rule names a missing inbound", [](J& d) { d["route"]["rules"][2]["inbound"] = J::array({"probe-alt-in-7"}); },
       "rule names unknown inbound \"probe-alt-in-7\""},
      {"rule without a target", [](J& d) { d["route"]["rules"][2].erase("outbound"); },
       "rule without outbound or action"},
      {"route final missing", [](J& d) { d["route"]["final"] = "srv-gone"; },
       "route final names unknown outbound srv-gone"},
      {"DNS detour missing", [](J& d) { d["dns"]["servers"][0]["detour"] = "srv-gone"; },
       "DNS detour names unknown outbound srv-gone"},
      {"DNS detour to direct", [](J& d) { d["dns"]["servers"][0]["detour"] = "direct"; },
       "DNS detour to the plain direct outbound"},
      {"DNS final missing", [](J& d) { d["dns"]["final"] = "dns-9"; }, "DNS final names no DNS server"},
      {"server port zero", [](J& d) { outbound(d, "srv-ru-msk")["server_port"] = 0; },
       "srv-ru-msk: server_port 0 is not a port"},
      {"server port too large", [](J& d) { outbound(d, "srv-ru-msk")["server_port"] = 65536; },
       "srv-ru-msk: server_port 65536 is not a port"},
      {"server port as text", [](J& d) { outbound(d, "srv-ru-msk")["server_port"] = "443"; },
       "srv-ru-msk: server_port \"443\" is not a port"},
      {"peer port out of range", [](J& d) { d["endpoints"][0]["peers"][0]["port"] = 70000; },
       "srv-home-wg peer: port 70000 is not a port"},
      {"listen port out of range", [](J& d) { d["inbounds"][1]["listen_port"] = -1; },
       "probe-in: listen_port -1 is not a port"},
      {"TUN MTU zero", [](J& d) { d["inbounds"][0]["mtu"] = 0; }, "tun-in: mtu 0 is outside 68..65535"},
      {"endpoint MTU negative", [](J& d) { d["endpoints"][0]["mtu"] = -1; },
       "srv-home-wg: mtu -1 is outside 68..65535"},
      {"peer keepalive negative", [](J& d) { d["endpoints"][0]["peers"][0]["persistent_keepalive_interval"] = -5; },
       "srv-home-wg peer: persistent_keepalive_interval -5 is outside 0..65535"},
      {"bracketed server", [](J& d) { outbound(d, "srv-ru-msk")["server"] = "[2001:db8::1]"; },
       "srv-ru-msk: bracketed server address [2001:db8::1]"},
      {"real rule-set path", [](J& d) { d["route"]["rule_set"][0]["path"] = "/var/lib/geoip-ru.srs"; },
       "rule set path /var/lib/geoip-ru.srs"},
      {"rule names a missing rule set",
       [](J& d) { d["route"]["rules"].push_back(J::parse(R"({"rule_set":["geosite-ads"],"action":"reject"})")); },
       "rule names unknown rule set \"geosite-ads\""},
      {"rule set never used",
       [](J& d) {
         // The path is an accepted placeholder, so the missing use is the fault this entry shows,
         // not its path.
         d["route"]["rule_set"].push_back(
             J::parse(R"({"type":"local","tag":"geosite-ads","format":"binary","path":"__GEOSITE_ADS_SRS__"})"));
       },
       "rule set geosite-ads is never used"},
      {"empty endpoints list", [](J& d) { d["endpoints"] = J::array(); }, "empty endpoints list written"},
      {"top-level keys out of order",
       [](J& d) {
         // Copied before the erase, which destroys the original. OrderedJson keeps insertion
         // order, so adding the key again puts dns last, behind route.
         const J dns = d["dns"];
         d.erase("dns");
         d["dns"] = dns;
       },
       "top-level key out of order or unknown: dns"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document per case keeps one damage from leaking into the next.
    J doc = soundDocument();
    c.apply(doc);
    const auto violations = configViolations(doc);
    // Looks for the expected line among all violations instead of demanding it be the only one,
    // since one edit can break several rules: renaming an outbound also strands whatever still
    // names the old tag.
    EXPECT_NE(std::find(violations.begin(), violations.end(), c.complaint), violations.end())
        << ::testing::PrintToString(violations);
  }
}

}  // namespace
}  // namespace ql::test
