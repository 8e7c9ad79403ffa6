#pragma once

#include "app/core/models/server.h"
#include "app/core/routing/ad_block_mode.h"
#include "app/core/util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Public services the engine configuration names. They are settings: the
// defaults below are what a fresh install uses, callers (and tests) may point
// them elsewhere.
struct SingBoxEndpoints {
  // Plain resolver used for "dns-remote" when ads are not blocked by DNS.
  std::string dnsResolver = "1.1.1.1";
  // The two AdGuard DNS resolvers, primary first. The VPN controller sends the
  // same pair to the host as the start request's DNS list.
  std::string adguardDnsPrimary = "94.140.14.14";
  std::string adguardDnsSecondary = "94.140.15.15";
  // Host of the HTTP 204 connectivity check that the automatic pool probes.
  std::string connectivityCheckHost = "www.gstatic.com";

  std::string connectivityCheckUrl() const { return "https://" + connectivityCheckHost + "/generate_204"; }
};

// Builds the complete sing-box configuration for one connection attempt. The
// builder is a plain object: the caller fills every input field, asks once for
// the document and drops it. It reads no settings and never fails; whatever
// the engine may still reject is found out when the helper starts it.
class SingBoxConfigBuilder {
 public:
  // Every server that may appear in the document; within one protocol this is
  // the order of the outbounds. buildJson() removes repeated ids in place.
  std::vector<Server> servers;
  // The server that carries the tunnel; absent for direct routing.
  std::optional<std::string> selectedServerId;
  bool directDefault = false;
  std::vector<std::string> autoPoolIds;
  // Alternative servers that get their own SOCKS probe inbound (at most three
  // are used, in order).
  std::vector<std::string> altProbeIds;
  bool probeInboundsEnabled = true;
  AdBlockMode adBlockMode = AdBlockMode::off;
  bool ruDirect = false;
  std::optional<std::string> ruTargetServerId;
  std::vector<std::string> ruDomains;
  bool ruWideDomains = false;
  bool geoipRuEnabled = true;
  // Domains and CIDR blocks that always go through the default outbound.
  std::vector<std::string> forceTunnelEntries;
  std::vector<std::string> homeLanCidrs;
  std::optional<std::string> homeRouteServerId;
  int tunMtu = 1280;
  std::string logLevel = "warn";
  bool isLinux = false;
  SingBoxEndpoints endpoints;

  // Tags and placeholders other components rely on.
  static constexpr const char* kTunInboundTag = "tun-in";
  static constexpr const char* kProbeInboundTag = "probe-in";
  static constexpr const char* kAltProbeInboundTagPrefix = "probe-alt-in-";
  static constexpr int kProbePort = 10809;
  static constexpr int kFirstAltProbePort = 10810;
  static constexpr int kMaxAltProbes = 3;
  static constexpr const char* kDirectTag = "direct";
  static constexpr const char* kAutoSelectTag = "auto-select";
  static constexpr const char* kGeoipRuPlaceholder = "__GEOIP_RU_SRS__";
  static constexpr const char* kGeositeAdsPlaceholder = "__GEOSITE_ADS_SRS__";

  OrderedJson buildJson();
  // The document as text, two spaces per indentation level.
  std::string buildJsonString();

  // The built-in advertising and tracking domains, as shipped (compiled into
  // the library; entries that fail the domain pattern are dropped when the
  // reject rule is built).
  static const std::vector<std::string>& builtinAdDomains();

 private:
  void dedupeServers();
  std::string resolveDefaultTag() const;
  std::vector<std::string> poolTags(const std::string& defaultTag) const;
  std::vector<std::string> altProbeTags(const std::string& defaultTag) const;
  OrderedJson dnsSection(const std::string& defaultTag) const;
  OrderedJson inboundsSection(const std::vector<std::string>& altTags) const;
  OrderedJson routeSection(const std::string& defaultTag, const std::vector<std::string>& altTags) const;
  std::optional<std::string> russiaOutboundTag() const;
  std::vector<OrderedJson> russiaRules(const std::string& tag) const;
  std::vector<OrderedJson> adBlockRules() const;
  const Server* findServer(const std::string& id) const;

  static bool looksLikeCidr(std::string_view entry);
  static bool domainOk(std::string_view entry);

  // Per-protocol outbound objects (sing_box_outbounds.cpp). `tag` is the
  // server's outboundTag(), the name the routing rules use for it.
  static OrderedJson vlessOutbound(const VlessServer& s, const std::string& tag);
  static OrderedJson vmessOutbound(const VmessServer& s, const std::string& tag);
  static OrderedJson trojanOutbound(const TrojanServer& s, const std::string& tag);
  static OrderedJson shadowsocksOutbound(const ShadowsocksServer& s, const std::string& tag);
  static OrderedJson hysteria2Outbound(const Hysteria2Server& s, const std::string& tag);
  static OrderedJson tuicOutbound(const TuicServer& s, const std::string& tag);
  OrderedJson wireGuardEndpoint(const WireGuardServer& s, const std::string& tag) const;
};

}  // namespace ql
