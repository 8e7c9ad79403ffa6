#include "app/core/myserver/self_server_wg_config.h"

#include "app/core/myserver/record_json.h"
#include "app/core/myserver/self_server_config.h"
#include "app/core/myserver/self_server_params.h"
#include "app/core/util/text_decoding.h"

namespace ql {
namespace {

// A value written into one line of a client file. WireGuard tools run
// PostUp and similar lines of such a file as commands, so no value (a
// device name, an address a router reported) may start a line of its own:
// line breaks become spaces.
std::string oneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

std::string buildSelfServerWgConfig(const SelfServerWgParams& p) {
  OrderedJson peers = OrderedJson::array();
  for (const WgPeer& peer : p.peers) {
    if (peer.publicKey.empty() || peer.address.empty()) continue;
    OrderedJson entry{{"public_key", peer.publicKey}};
    if (!peer.presharedKey.empty()) entry["pre_shared_key"] = peer.presharedKey;
    entry["allowed_ips"] = OrderedJson::array({peer.address + "/32"});
    entry["persistent_keepalive_interval"] = 25;
    peers.push_back(std::move(entry));
  }
  OrderedJson endpoint{{"type", "wireguard"},
                       {"tag", "wg-in"},
                       {"system", true},
                       {"name", "QuilLinkWg"},
                       {"mtu", p.mtu},
                       {"address", OrderedJson::array({p.serverAddressCidr()})},
                       {"listen_port", p.port},
                       {"private_key", p.privateKey},
                       {"peers", std::move(peers)}};
  OrderedJson config{{"log", {{"level", "warn"}, {"timestamp", true}}},
                     {"endpoints", OrderedJson::array({std::move(endpoint)})},
                     {"outbounds", OrderedJson::array({{{"type", "direct"}, {"tag", "direct"}}})},
                     {"route", {{"final", "direct"}}}};
  return myserver::pretty(config);
}

std::string buildWgPeerConf(const SelfServerWgParams& p, const WgPeer& peer, std::string_view host) {
  std::string allowed;
  if (peer.fullTunnel) {
    allowed = "0.0.0.0/0";
  } else {
    allowed = p.lanSubnet.empty() ? p.subnet : p.lanSubnet + ", " + p.subnet;
  }
  const std::string serverName = p.name.empty() ? std::string(kDefaultSelfServerName) : p.name;
  std::string conf;
  conf += "# Quillon Link — " + oneLine(serverName) + " → " + oneLine(peer.name) + "\n";
  conf += "# lan=" + oneLine(p.lanSubnet) + "\n";
  conf += "[Interface]\n";
  conf += "PrivateKey = " + oneLine(peer.privateKey) + "\n";
  conf += "Address = " + oneLine(peer.address) + "/32\n";
  conf += "MTU = " + std::to_string(p.mtu) + "\n";
  conf += "\n";
  conf += "[Peer]\n";
  conf += "PublicKey = " + oneLine(p.publicKey) + "\n";
  if (!peer.presharedKey.empty()) conf += "PresharedKey = " + oneLine(peer.presharedKey) + "\n";
  conf += "Endpoint = " + oneLine(bracketIpv6Host(host)) + ":" + std::to_string(p.port) + "\n";
  conf += "AllowedIPs = " + oneLine(allowed) + "\n";
  conf += "PersistentKeepalive = 25\n";
  return conf;
}

std::optional<std::string> lanSubnetFromWgConf(std::string_view text) {
  while (true) {
    const auto lf = text.find('\n');
    const std::string_view line = trimWhitespace(text.substr(0, lf));
    if (line.starts_with('#')) {
      if (const auto at = line.find("lan="); at != std::string_view::npos) {
        const std::string_view value = trimWhitespace(line.substr(at + 4));
        if (!value.empty()) return std::string(value);
      }
    }
    if (lf == std::string_view::npos) return std::nullopt;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace ql
