/*
 * Turns one JSON file of builder inputs into a printed sing-box configuration. The file is read
 * whole, checked for nesting depth, parsed, and handed to singBoxBuilderFromJson, whose builder
 * then renders the result. The configuration goes to stdout and errors go to stderr, so redirected
 * output holds no messages. Exit code 2 means a wrong call or a file that did not open, and 1
 * means an exception was thrown while handling the content.
 */
#include "app/core/util/json.h"
#include "app/core/vpn/sing_box_config_input.h"
#include "tests/tools/vpn_config_tool/commands.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ql::tool {

// The keys and defaults here are plain text, not taken from the builder, so a change to them
// elsewhere has to be repeated by hand. The result points to a string literal and stays valid for
// the whole run.
const char* buildConfigHelp() {
  return R"(build-config <input.json>
  Builds the sing-box configuration from a JSON object of builder inputs and
  prints it (two-space indent). Every key is optional; a missing key keeps
  the default shown. Unknown keys and wrong types are errors (exit 1).
    servers               array of server objects in their stored JSON form
                          (as parse-link prints them)                    []
    selectedServerId      string or null: server carrying the tunnel     null
    directDefault         bool: default outbound is "direct"             false
    autoPoolIds           array of ids for the "auto-select" pool        []
    altProbeIds           array of ids probed on 10810..10812            []
    probeInboundsEnabled  bool: add the SOCKS probe inbounds             true
    adBlockMode           "off" | "adguardDns" | "builtinDomains" | "geosite"
                                                                         "off"
    ruDirect              bool: Russian traffic goes out directly        false
    ruTargetServerId      string or null: server for Russian traffic     null
    ruDomains             array of domains routed as Russian             []
    ruWideDomains         bool: also the ru, su and xn--p1ai zones       false
    geoipRuEnabled        bool: route by the geoip-ru rule set           true
    forceTunnelEntries    array of domains / CIDR blocks always tunnelled []
    homeLanCidrs          array of home LAN subnets                      []
    homeRouteServerId     string or null: own server for the home LAN    null
    tunMtu                integer: TUN and default WireGuard MTU         1280
    logLevel              string: engine log level                       "warn"
    isLinux               bool: Linux TUN options                        false
  Endpoint settings:
    dnsResolver           plain DNS resolver ("dns-remote")              "1.1.1.1"
    adguardDnsPrimary     first AdGuard DNS resolver                     "94.140.14.14"
    adguardDnsSecondary   second AdGuard DNS resolver                    "94.140.15.15"
    connectivityCheckHost host of the https .../generate_204 check       "www.gstatic.com"
)";
}

int runBuildConfig(const std::vector<std::string>& args) {
  // Tested before the argument is used as a path, so a file really named --help has to be given as
  // ./--help.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << buildConfigHelp();
    return 0;
  }
  if (args.size() != 1) {
    std::cerr << "usage: vpn_config_tool build-config <input.json>\n";
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << args[0] << '\n';
    return 2;
  }
  std::ostringstream content;
  // For an empty file this inserts nothing and sets only content's failbit, so text ends up empty
  // and the parser decides what happens.
  content << in.rdbuf();
  try {
    const std::string text = content.str();
    // A text nested beyond reason would exhaust the stack while it is read.
    if (textNestsDeeperThan(text, kMaxJsonNesting)) {
      throw std::runtime_error("input is nested more than " + std::to_string(kMaxJsonNesting) + " levels deep");
    }
    // Must stay after the depth check, which scans the raw text and so can refuse it before
    // parsing starts.
    const OrderedJson input = OrderedJson::parse(text);
    SingBoxConfigBuilder builder = singBoxBuilderFromJson(input);
    // The whole string is built before any of it is written, so an exception from the builder
    // leaves stdout empty.
    std::cout << builder.buildJsonString() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "build-config: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace ql::tool
