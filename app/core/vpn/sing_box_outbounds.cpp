// The per-protocol outbound objects of the engine configuration.
#include "app/core/util/text_decoding.h"
#include "app/core/util/uri.h"
#include "app/core/vpn/engine_value_ranges.h"
#include "app/core/vpn/sing_box_config_builder.h"

namespace ql {

namespace {

// White space as the user may paste it (Unicode spaces and a byte-order mark
// included) is trimmed.
std::string trimmedText(std::string_view s) { return std::string(trimWhitespace(s)); }

// An absent value and an empty one count the same here. Callers that must tell them apart test the
// optional itself.
bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Some link formats keep an IPv6 literal as written, brackets included; the
// engine wants the bare address.
std::string serverAddress(const std::string& address) { return unbracketHost(address); }

// Common start of the outbound objects. WireGuard does not use it, because there the remote
// address and port belong to the peer and not to the top-level object.
OrderedJson head(const char* type, const std::string& tag, const std::string& address, std::int64_t port) {
  OrderedJson o;
  o["type"] = type;
  o["tag"] = tag;
  o["server"] = serverAddress(address);
  o["server_port"] = port;
  return o;
}

// Each inner pair starts with a string, so the JSON library reads this brace list as an object and
// not as an array.
OrderedJson utls(const std::string& fingerprint) {
  return OrderedJson{{"enabled", true}, {"fingerprint", fingerprint}};
}

// ws and grpc get a transport object; every other word (the default "tcp"
// included) means none. The words are compared exactly.
std::optional<OrderedJson> transport(const std::string& network, const std::string& path, const std::string& host,
                                     const std::string& serviceName) {
  // An empty path becomes "/", while an empty host leaves out the headers object altogether
  // instead of sending a blank Host header.
  if (network == "ws") {
    OrderedJson t;
    t["type"] = "ws";
    t["path"] = path.empty() ? "/" : path;
    if (!host.empty()) t["headers"] = OrderedJson{{"Host", host}};
    return t;
  }
  if (network == "grpc") {
    OrderedJson t;
    t["type"] = "grpc";
    t["service_name"] = serviceName;
    return t;
  }
  return std::nullopt;
}

// "h3,h2" names two protocols; offering it as one name would make the TLS
// handshake fail, so a comma list becomes the list of its items.
OrderedJson alpnList(const std::string& alpn) {
  OrderedJson list = OrderedJson::array();
  std::size_t start = 0;
  // The test is <= so that the text after a last comma is still visited. For "h3,h2" the first
  // pass takes 0..2 and moves start to 3, and the second finds no comma, takes "h2" and stops. For
  // "h3," the second pass starts at the end, yields an empty item and adds nothing.
  while (start <= alpn.size()) {
    const auto comma = alpn.find(',', start);
    const auto end = comma == std::string::npos ? alpn.size() : comma;
    std::string item = trimmedText(std::string_view(alpn).substr(start, end - start));
    if (!item.empty()) list.push_back(std::move(item));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // An empty text, or one made of commas and blanks alone, falls back to "h3", so the list is
  // never empty.
  if (list.empty()) list.push_back("h3");
  return list;
}

}  // namespace

// Builds a VLESS outbound. The security word selects the TLS part: "tls" gives a plain tls object,
// "reality" gives the same object with a reality block nested in it, and another word gives no tls
// key.
OrderedJson SingBoxConfigBuilder::vlessOutbound(const VlessServer& s, const std::string& tag) {
  OrderedJson o = head("vless", tag, s.address, s.port);
  o["uuid"] = s.uuid;
  if (!s.flow.empty()) o["flow"] = s.flow;
  o["packet_encoding"] = "xudp";
  const bool reality = s.security == "reality";
  if (reality || s.security == "tls") {
    OrderedJson tls;
    tls["enabled"] = true;
    // An empty server name is passed on as such: it turns SNI off.
    if (s.sni) tls["server_name"] = *s.sni;
    if (nonEmpty(s.fingerprint)) {
      tls["utls"] = utls(*s.fingerprint);
    } else if (reality) {
      // The engine's REALITY client works only with uTLS enabled, so a missing or empty
      // fingerprint needs a default here. Plain TLS simply goes without the utls object.
      tls["utls"] = utls("chrome");
    }
    if (reality) {
      OrderedJson r;
      r["enabled"] = true;
      if (s.publicKey) r["public_key"] = *s.publicKey;
      if (s.shortId) r["short_id"] = *s.shortId;
      tls["reality"] = std::move(r);
    }
    o["tls"] = std::move(tls);
  }
  if (auto t = transport(s.network, s.path, s.host, s.serviceName)) o["transport"] = std::move(*t);
  return o;
}

// Builds a VMess outbound. TLS is switched by the tls field having the exact value "tls". Unlike
// VLESS, an empty server name is left out instead of being passed on.
OrderedJson SingBoxConfigBuilder::vmessOutbound(const VmessServer& s, const std::string& tag) {
  OrderedJson o = head("vmess", tag, s.address, s.port);
  o["uuid"] = s.uuid;
  o["security"] = s.cipher.empty() ? "auto" : s.cipher;
  o["alter_id"] = s.alterId;
  if (s.tls == "tls") {
    OrderedJson tls;
    tls["enabled"] = true;
    if (nonEmpty(s.sni)) tls["server_name"] = *s.sni;
    o["tls"] = std::move(tls);
  }
  if (auto t = transport(s.network, s.path, s.host, s.serviceName)) o["transport"] = std::move(*t);
  return o;
}

// Builds a Trojan outbound. A fingerprint is optional here and gets no default, so without one the
// tls object has no utls part.
OrderedJson SingBoxConfigBuilder::trojanOutbound(const TrojanServer& s, const std::string& tag) {
  OrderedJson o = head("trojan", tag, s.address, s.port);
  o["password"] = s.password;
  if (s.security == "tls") {
    OrderedJson tls;
    tls["enabled"] = true;
    if (nonEmpty(s.sni)) tls["server_name"] = *s.sni;
    if (nonEmpty(s.fingerprint)) tls["utls"] = utls(*s.fingerprint);
    o["tls"] = std::move(tls);
  }
  if (auto t = transport(s.network, s.path, s.host, s.serviceName)) o["transport"] = std::move(*t);
  return o;
}

OrderedJson SingBoxConfigBuilder::shadowsocksOutbound(const ShadowsocksServer& s, const std::string& tag) {
  OrderedJson o = head("shadowsocks", tag, s.address, s.port);
  o["method"] = s.method;
  o["password"] = s.password;
  return o;
}

// Builds a Hysteria2 outbound. The protocol runs over QUIC, which includes TLS, so the tls object
// is written unconditionally and its ALPN is fixed to "h3".
OrderedJson SingBoxConfigBuilder::hysteria2Outbound(const Hysteria2Server& s, const std::string& tag) {
  OrderedJson o = head("hysteria2", tag, s.address, s.port);
  o["password"] = s.password;
  if (s.upMbps) o["up_mbps"] = *s.upMbps;
  if (s.downMbps) o["down_mbps"] = *s.downMbps;
  OrderedJson tls;
  tls["enabled"] = true;
  if (nonEmpty(s.sni)) tls["server_name"] = *s.sni;
  if (s.insecure) tls["insecure"] = true;
  tls["alpn"] = OrderedJson::array({"h3"});
  o["tls"] = std::move(tls);
  if (s.obfs == "salamander" && !s.obfsPassword.empty()) {
    o["obfs"] = OrderedJson{{"type", "salamander"}, {"password", s.obfsPassword}};
  }
  return o;
}

// Builds a TUIC outbound. It is QUIC-based like Hysteria2, so TLS is unconditional, but the ALPN
// list comes from the server entry through alpnList.
OrderedJson SingBoxConfigBuilder::tuicOutbound(const TuicServer& s, const std::string& tag) {
  OrderedJson o = head("tuic", tag, s.address, s.port);
  o["uuid"] = s.uuid;
  o["password"] = s.password;
  o["congestion_control"] = s.congestionControl.empty() ? "bbr" : s.congestionControl;
  OrderedJson tls;
  tls["enabled"] = true;
  if (nonEmpty(s.sni)) tls["server_name"] = *s.sni;
  if (s.insecure) tls["insecure"] = true;
  tls["alpn"] = alpnList(s.alpn);
  o["tls"] = std::move(tls);
  return o;
}

// Builds a WireGuard endpoint with a single peer. It is not static like the other builders because
// it needs tunMtu as the fallback MTU.
OrderedJson SingBoxConfigBuilder::wireGuardEndpoint(const WireGuardServer& s, const std::string& tag) const {
  OrderedJson peer;
  peer["address"] = serverAddress(s.address);
  peer["port"] = s.port;
  peer["public_key"] = s.peerPublicKey;
  // A key of white space alone counts as absent, so no blank pre_shared_key is written.
  if (s.preSharedKey) {
    const std::string psk = trimmedText(*s.preSharedKey);
    if (!psk.empty()) peer["pre_shared_key"] = psk;
  }
  // The tunnel carries IPv4 only.
  OrderedJson allowed = OrderedJson::array();
  for (const std::string& ip : s.allowedIps) {
    if (ip.find(':') == std::string::npos) allowed.push_back(ip);
  }
  if (allowed.empty()) allowed.push_back("0.0.0.0/0");
  peer["allowed_ips"] = std::move(allowed);
  // Values the engine would refuse count as absent (logged), so one odd line
  // of a configuration file does not stop the whole tunnel.
  std::int64_t keepalive = 25;
  if (s.persistentKeepalive) {
    if (usableKeepalive(*s.persistentKeepalive)) {
      keepalive = *s.persistentKeepalive;
    } else {
      logLeftOutOfEngineConfig("persistent keepalive of server " + s.id, "", *s.persistentKeepalive, "0..65535");
    }
  }
  peer["persistent_keepalive_interval"] = keepalive;

  OrderedJson e;
  e["type"] = "wireguard";
  e["tag"] = tag;
  e["system"] = false;
  std::optional<std::int64_t> mtu = s.mtu;
  if (mtu && !usableMtu(*mtu)) {
    logLeftOutOfEngineConfig("mtu of server " + s.id, "", *mtu, "68..65535");
    mtu.reset();
  }
  // The server's own MTU wins when usable, then tunMtu. If neither is in range the key is left out
  // and the choice stays with the engine.
  if (!mtu && usableMtu(tunMtu)) mtu = tunMtu;
  if (mtu) e["mtu"] = *mtu;
  e["address"] = s.localAddresses;
  e["private_key"] = s.privateKey;
  e["peers"] = OrderedJson::array({std::move(peer)});
  return e;
}

}  // namespace ql
