// Each server variant turned into its engine object: the whole object is
// compared, so a key written when it should not be, or in another order,
// fails the case.
#include "app/core/vpn/sing_box_config_builder.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using J = OrderedJson;

// expected is a borrowed pointer, so text that is not a literal must live until runCases returns.
struct Case {
  const char* name;
  Server server;
  const char* expected;  // JSON of the outbound (or endpoint)
};

// With a single server its object is at index 0 of its array, ahead of "direct". WireGuard has to
// be looked up under "endpoints". The document is not run through any invariant check here.
J objectFor(const Server& s, int tunMtu = 1280) {
  SingBoxConfigBuilder b;
  b.servers = {s};
  b.tunMtu = tunMtu;
  const J doc = b.buildJson();
  if (s.is<WireGuardServer>()) return doc["endpoints"][0];
  return doc["outbounds"][0];
}

// Both sides go through the same parser and dump, so line breaks and spaces in the expected text
// do not matter.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const J got = objectFor(c.server);
    const J want = J::parse(c.expected);
    EXPECT_EQ(got, want) << "got  " << got.dump() << "\nwant " << want.dump();
    // Key order is part of the format; == on ordered_json already compares
    // it, this makes a failure readable.
    EXPECT_EQ(got.dump(), want.dump());
  }
}

// Fields not named here keep the defaults of VlessServer, which is what the "defaults" case
// compares.
VlessServer vlessBase() {
  return {
      .id = "v", .name = "Name", .address = "v.example", .port = 443, .uuid = "11111111-2222-4333-8444-555555555555"};
}

TEST(SingBoxOutbounds, Vless) {
  // Full reality setup without a fingerprint: "chrome" is filled in. The encryption word has no
  // counterpart in the expected object.
  auto reality = vlessBase();
  reality.security = "reality";
  reality.sni = "www.example.com";
  reality.publicKey = "pubkey";
  reality.shortId = "ab12";
  reality.flow = "xtls-rprx-vision";
  reality.encryption = "none";

  // Without sni and short id the keys are absent, not empty, and a given fingerprint is kept.
  auto realityFp = reality;
  realityFp.fingerprint = "firefox";
  realityFp.shortId.reset();
  realityFp.sni.reset();

  // An empty fingerprint counts as none, so "chrome" is used again. The reality block is written
  // even without a public key.
  auto realityEmptyFp = reality;
  realityEmptyFp.fingerprint = "";
  realityEmptyFp.publicKey.reset();

  // For vless an empty sni is written as an empty server_name, unlike vmess and trojan below.
  // Plain tls gets no utls block without a fingerprint, and ws without a path gets "/".
  auto tls = vlessBase();
  tls.security = "tls";
  tls.sni = "";
  tls.network = "ws";

  auto tlsFp = vlessBase();
  tlsFp.security = "tls";
  tlsFp.fingerprint = "safari";
  tlsFp.network = "grpc";
  tlsFp.serviceName = "svc";

  // The path is passed on whole, query included, and the host becomes a header. Without tls the
  // sni has nowhere to go and is dropped.
  auto wsFull = vlessBase();
  wsFull.network = "ws";
  wsFull.path = "/ws?ed=2048";
  wsFull.host = "cdn.example";
  wsFull.sni = "ignored-without-tls";

  // The words are compared with case: "WS" gives no transport and "TLS" no tls block, so the
  // result equals the defaults, and the path disappears with the transport.
  auto upperWs = vlessBase();
  upperWs.network = "WS";
  upperWs.security = "TLS";
  upperWs.path = "/p";

  // Brackets belong to the URL form of an address; the engine field gets the bare one.
  auto ipv6 = vlessBase();
  ipv6.address = "[2001:db8::1]";

  const std::string u = R"("uuid":"11111111-2222-4333-8444-555555555555")";
  const std::string head = R"({"type":"vless","tag":"srv-v","server":"v.example","server_port":443,)" + u;
  // Owns the composed strings whose c_str() the cases below borrow. Entries are matched by index,
  // so a new one must be put at the same place in both lists.
  const std::vector<std::string> texts = {
      head +
          R"(,"flow":"xtls-rprx-vision","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"www.example.com",
        "utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"pubkey","short_id":"ab12"}}})",
      head + R"(,"flow":"xtls-rprx-vision","packet_encoding":"xudp","tls":{"enabled":true,
        "utls":{"enabled":true,"fingerprint":"firefox"},"reality":{"enabled":true,"public_key":"pubkey"}}})",
      head +
          R"(,"flow":"xtls-rprx-vision","packet_encoding":"xudp","tls":{"enabled":true,"server_name":"www.example.com",
        "utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"short_id":"ab12"}}})",
      head +
          R"(,"packet_encoding":"xudp","tls":{"enabled":true,"server_name":""},"transport":{"type":"ws","path":"/"}})",
      head + R"(,"packet_encoding":"xudp","tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"safari"}},
        "transport":{"type":"grpc","service_name":"svc"}})",
      head +
          R"(,"packet_encoding":"xudp","transport":{"type":"ws","path":"/ws?ed=2048","headers":{"Host":"cdn.example"}}})",
      head + R"(,"packet_encoding":"xudp"})",
      R"({"type":"vless","tag":"srv-v","server":"2001:db8::1","server_port":443,)" + u +
          R"(,"packet_encoding":"xudp"})",
      head + R"(,"packet_encoding":"xudp"})",
  };
  runCases({
      {"reality without fingerprint gets chrome", Server::vless(reality), texts[0].c_str()},
      {"reality with fingerprint, no sni, no short id", Server::vless(realityFp), texts[1].c_str()},
      {"reality with empty fingerprint", Server::vless(realityEmptyFp), texts[2].c_str()},
      {"tls with empty sni keeps it, ws defaults", Server::vless(tls), texts[3].c_str()},
      {"tls with fingerprint over grpc", Server::vless(tlsFp), texts[4].c_str()},
      {"plain ws with host and query path", Server::vless(wsFull), texts[5].c_str()},
      {"words in other case are unknown", Server::vless(upperWs), texts[6].c_str()},
      {"bracketed IPv6 address", Server::vless(ipv6), texts[7].c_str()},
      {"defaults", Server::vless(vlessBase()), texts[8].c_str()},
  });
}

// The model's cipher is written under "security", and tls is switched by a word of its own.
TEST(SingBoxOutbounds, Vmess) {
  const VmessServer base{.id = "m", .name = "n", .address = "m.example", .port = 8443, .uuid = "uid"};
  auto tls = base;
  // An empty cipher becomes "auto", the same value the default has.
  tls.tls = "tls";
  tls.sni = "front.example";
  tls.alterId = 64;
  tls.cipher = "";
  tls.network = "grpc";
  tls.serviceName = "gun";
  // An empty sni leaves server_name out here, where vless would keep it.
  auto tlsEmptySni = base;
  tlsEmptySni.tls = "tls";
  tlsEmptySni.sni = "";
  tlsEmptySni.network = "ws";
  tlsEmptySni.host = "h.example";
  // Only the word "tls" turns tls on. The cipher that was given is kept as it is.
  auto otherWord = base;
  otherWord.tls = "none";
  otherWord.cipher = "aes-128-gcm";
  otherWord.address = "[::1]";
  runCases({
      {"defaults", Server::vmess(base),
       R"({"type":"vmess","tag":"srv-m","server":"m.example","server_port":8443,"uuid":"uid","security":"auto","alter_id":0})"},
      {"tls over grpc, empty cipher", Server::vmess(tls),
       R"({"type":"vmess","tag":"srv-m","server":"m.example","server_port":8443,"uuid":"uid","security":"auto","alter_id":64,
          "tls":{"enabled":true,"server_name":"front.example"},"transport":{"type":"grpc","service_name":"gun"}})"},
      {"empty sni left out, ws host header", Server::vmess(tlsEmptySni),
       R"({"type":"vmess","tag":"srv-m","server":"m.example","server_port":8443,"uuid":"uid","security":"auto","alter_id":0,
          "tls":{"enabled":true},"transport":{"type":"ws","path":"/","headers":{"Host":"h.example"}}})"},
      {"another tls word means none", Server::vmess(otherWord),
       R"({"type":"vmess","tag":"srv-m","server":"::1","server_port":8443,"uuid":"uid","security":"aes-128-gcm","alter_id":0})"},
  });
}

// Trojan differs from the two before it in its default: with nothing set, the tls block is there,
// and it takes the word "none" to remove it.
TEST(SingBoxOutbounds, Trojan) {
  const TrojanServer base{.id = "t", .name = "n", .address = "t.example", .port = 443, .password = "secret"};
  auto full = base;
  full.sni = "sni.example";
  full.fingerprint = "chrome";
  full.network = "ws";
  full.path = "/tr";
  auto none = base;
  none.security = "none";
  none.sni = "";
  // Empty strings count as absent for both fields, and no default fingerprint is filled in.
  auto emptySni = base;
  emptySni.sni = "";
  emptySni.fingerprint = "";
  runCases({
      {"default security is tls", Server::trojan(base),
       R"({"type":"trojan","tag":"srv-t","server":"t.example","server_port":443,"password":"secret","tls":{"enabled":true}})"},
      {"sni, fingerprint and ws", Server::trojan(full),
       R"({"type":"trojan","tag":"srv-t","server":"t.example","server_port":443,"password":"secret",
          "tls":{"enabled":true,"server_name":"sni.example","utls":{"enabled":true,"fingerprint":"chrome"}},
          "transport":{"type":"ws","path":"/tr"}})"},
      {"security none", Server::trojan(none),
       R"({"type":"trojan","tag":"srv-t","server":"t.example","server_port":443,"password":"secret"})"},
      {"empty sni and fingerprint left out", Server::trojan(emptySni),
       R"({"type":"trojan","tag":"srv-t","server":"t.example","server_port":443,"password":"secret","tls":{"enabled":true}})"},
  });
}

// Only the bracketed address needs conversion; method and password are copied through.
TEST(SingBoxOutbounds, Shadowsocks) {
  runCases({
      {"plain",
       Server::shadowsocks({.id = "s",
                            .name = "n",
                            .address = "[2001:db8::5]",
                            .port = 8388,
                            .method = "chacha20-ietf-poly1305",
                            .password = "pw"}),
       R"({"type":"shadowsocks","tag":"srv-s","server":"2001:db8::5","server_port":8388,
          "method":"chacha20-ietf-poly1305","password":"pw"})"},
  });
}

// The tls block is present in all cases and offers "h3". Speeds are written only if they were set.
TEST(SingBoxOutbounds, Hysteria2) {
  const Hysteria2Server base{.id = "h", .name = "n", .address = "h.example", .port = 443, .password = "pw"};
  auto full = base;
  full.sni = "sni.example";
  full.insecure = true;
  full.obfs = "salamander";
  full.obfsPassword = "ob";
  full.upMbps = 50;
  full.downMbps = 200;
  auto noObfsPassword = base;
  noObfsPassword.obfs = "salamander";
  noObfsPassword.sni = "";
  // The capital letter makes the word unknown, so its password is dropped with it. A speed of 0
  // was set explicitly and is written, while the unset one gives no key.
  auto otherObfs = base;
  otherObfs.obfs = "Salamander";
  otherObfs.obfsPassword = "ob";
  otherObfs.downMbps = 0;
  runCases({
      {"defaults", Server::hysteria2(base),
       R"({"type":"hysteria2","tag":"srv-h","server":"h.example","server_port":443,"password":"pw",
          "tls":{"enabled":true,"alpn":["h3"]}})"},
      {"everything set", Server::hysteria2(full),
       R"({"type":"hysteria2","tag":"srv-h","server":"h.example","server_port":443,"password":"pw","up_mbps":50,"down_mbps":200,
          "tls":{"enabled":true,"server_name":"sni.example","insecure":true,"alpn":["h3"]},
          "obfs":{"type":"salamander","password":"ob"}})"},
      {"salamander without password", Server::hysteria2(noObfsPassword),
       R"({"type":"hysteria2","tag":"srv-h","server":"h.example","server_port":443,"password":"pw",
          "tls":{"enabled":true,"alpn":["h3"]}})"},
      {"other obfs word, zero speed kept", Server::hysteria2(otherObfs),
       R"({"type":"hysteria2","tag":"srv-h","server":"h.example","server_port":443,"password":"pw","down_mbps":0,
          "tls":{"enabled":true,"alpn":["h3"]}})"},
  });
}

// An empty congestion control falls back to "bbr" and an empty alpn to "h3".
TEST(SingBoxOutbounds, Tuic) {
  const TuicServer base{.id = "q", .name = "n", .address = "q.example", .port = 443, .uuid = "uid", .password = "pw"};
  auto empty = base;
  empty.congestionControl = "";
  empty.alpn = "";
  // Split at the commas this gives "h3", " h2", "" and "http/1.1 "; trimming and dropping the
  // empty piece leaves three items.
  auto list = base;
  list.alpn = "h3, h2,,http/1.1 ";
  list.sni = "s.example";
  list.insecure = true;
  list.congestionControl = "cubic";
  // Not empty as a string, but no item is left after splitting, so the default applies again.
  auto commas = base;
  commas.alpn = " , ";
  runCases({
      {"defaults", Server::tuic(base),
       R"({"type":"tuic","tag":"srv-q","server":"q.example","server_port":443,"uuid":"uid","password":"pw",
          "congestion_control":"bbr","tls":{"enabled":true,"alpn":["h3"]}})"},
      {"empty congestion control and alpn", Server::tuic(empty),
       R"({"type":"tuic","tag":"srv-q","server":"q.example","server_port":443,"uuid":"uid","password":"pw",
          "congestion_control":"bbr","tls":{"enabled":true,"alpn":["h3"]}})"},
      {"comma list becomes its items", Server::tuic(list),
       R"({"type":"tuic","tag":"srv-q","server":"q.example","server_port":443,"uuid":"uid","password":"pw",
          "congestion_control":"cubic","tls":{"enabled":true,"server_name":"s.example","insecure":true,
          "alpn":["h3","h2","http/1.1"]}})"},
      {"only separators", Server::tuic(commas),
       R"({"type":"tuic","tag":"srv-q","server":"q.example","server_port":443,"uuid":"uid","password":"pw",
          "congestion_control":"bbr","tls":{"enabled":true,"alpn":["h3"]}})"},
  });
}

// IPv6 ranges are taken out of the allowed addresses. If that leaves nothing, the whole IPv4 space
// is used, so the peer is never left without a route.
TEST(SingBoxOutbounds, WireGuardEndpoint) {
  const WireGuardServer base{
      .id = "w", .name = "n", .address = "w.example", .port = 51820, .privateKey = "priv", .peerPublicKey = "pub"};
  // The only range is IPv6, so the fallback applies. A key of nothing but white space counts as
  // absent, and the server's dns list does not show up in the endpoint.
  auto v6only = base;
  v6only.allowedIps = {"::/0"};
  v6only.preSharedKey = " \t ";
  v6only.dns = {"1.1.1.1"};
  // Only allowed_ips is filtered: fd00::/8 goes, yet the IPv6 local address stays. The key loses
  // its surrounding white space but keeps the "=", and a keepalive of 0 is not replaced by 25.
  auto full = base;
  full.allowedIps = {"10.8.0.0/24", "fd00::/8", "192.168.0.0/16"};
  full.preSharedKey = "  psk= \n";
  full.persistentKeepalive = 0;
  full.mtu = 1380;
  full.localAddresses = {"10.8.0.2/32", "fd00::2/128"};
  full.address = "[2001:db8::9]";
  // The two empty lists behave differently: local addresses stay an empty array, while the allowed
  // ranges get the IPv4 fallback.
  auto noLocal = base;
  noLocal.localAddresses = {};
  noLocal.allowedIps = {};
  runCases({
      {"defaults drop the IPv6 route", Server::wireGuard(base),
       R"({"type":"wireguard","tag":"srv-w","system":false,"mtu":1280,"address":["10.0.0.2/32"],"private_key":"priv",
          "peers":[{"address":"w.example","port":51820,"public_key":"pub","allowed_ips":["0.0.0.0/0"],
          "persistent_keepalive_interval":25}]})"},
      {"IPv6 only falls back to everything IPv4, blank key left out", Server::wireGuard(v6only),
       R"({"type":"wireguard","tag":"srv-w","system":false,"mtu":1280,"address":["10.0.0.2/32"],"private_key":"priv",
          "peers":[{"address":"w.example","port":51820,"public_key":"pub","allowed_ips":["0.0.0.0/0"],
          "persistent_keepalive_interval":25}]})"},
      {"own mtu, trimmed key, zero keepalive kept", Server::wireGuard(full),
       R"({"type":"wireguard","tag":"srv-w","system":false,"mtu":1380,"address":["10.8.0.2/32","fd00::2/128"],
          "private_key":"priv","peers":[{"address":"2001:db8::9","port":51820,"public_key":"pub","pre_shared_key":"psk=",
          "allowed_ips":["10.8.0.0/24","192.168.0.0/16"],"persistent_keepalive_interval":0}]})"},
      {"empty lists", Server::wireGuard(noLocal),
       R"({"type":"wireguard","tag":"srv-w","system":false,"mtu":1280,"address":[],"private_key":"priv",
          "peers":[{"address":"w.example","port":51820,"public_key":"pub","allowed_ips":["0.0.0.0/0"],
          "persistent_keepalive_interval":25}]})"},
  });
  // base has no MTU, so it follows the tunnel's: 1420 here and 1280 in the cases above.
  EXPECT_EQ(objectFor(Server::wireGuard(base), 1420)["mtu"], 1420);
}

}  // namespace
}  // namespace ql::test
