#include "app/core/models/server_parsers.h"

#include "app/core/util/errors.h"
#include "app/core/util/text_decoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ql {
namespace {

// Parsed servers get a random id; the tables compare everything else by
// giving the parsed value the id of the expected one.
constexpr const char* kId = "ID";

Server parsed(const std::string& text, std::optional<std::string> name = std::nullopt) {
  Server s = parseServerConfig(text, name);
  EXPECT_TRUE(isUuidV4(s.id())) << s.id();
  return s.copyWith(kId);
}

struct LinkCase {
  std::string link;
  Server expected;
};

void expectLinks(const std::vector<LinkCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 200));
    try {
      Server s = parsed(c.link);
      EXPECT_EQ(s, c.expected) << "got      " << s.toJson().dump() << "\nexpected " << c.expected.toJson().dump();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw: " << e.what();
    }
  }
}

struct ErrorCase {
  std::string text;
  std::string message;  // empty: any FormatError
};

void expectErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    try {
      Server s = parseServerConfig(c.text);
      ADD_FAILURE() << "parsed: " << s.toJson().dump();
    } catch (const FormatError& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a FormatError: " << e.what();
    }
  }
}

std::string urlSafeUnpadded(std::string b64) {
  for (char& c : b64) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return b64;
}

std::string fixture(const char* name) {
  std::ifstream in(std::string(QL_SOURCE_DIR) + "/tests/app/core/models/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ParseVless, ReadsLinks) {
  expectLinks({
      {"vless://a%2Db@Example.COM:443?type=ws&path=%252Fws&security=tls&sni=s.example&fp=chrome"
       "&host=h.example&flow=xtls-rprx-vision&encryption=none#My%20Srv",
       Server::vless({.id = kId,
                      .name = "My Srv",
                      .address = "example.com",
                      .port = 443,
                      .uuid = "a%2Db",
                      .flow = "xtls-rprx-vision",
                      .encryption = "none",
                      .network = "ws",
                      .security = "tls",
                      .sni = "s.example",
                      .fingerprint = "chrome",
                      .path = "/ws",
                      .host = "h.example"})},
      // No fragment: named host:port; every default.
      {"vless://6a1f-77@host.example:8443",
       Server::vless(
           {.id = kId, .name = "host.example:8443", .address = "host.example", .port = 8443, .uuid = "6a1f-77"})},
      // REALITY over gRPC; an empty sni is present (empty text, not null).
      {"vless://u@1.2.3.4:443?security=reality&pbk=PBK&sid=0a1b&type=grpc&serviceName=svc&sni=",
       Server::vless({.id = kId,
                      .name = "1.2.3.4:443",
                      .address = "1.2.3.4",
                      .port = 443,
                      .uuid = "u",
                      .network = "grpc",
                      .security = "reality",
                      .sni = "",
                      .publicKey = "PBK",
                      .shortId = "0a1b",
                      .serviceName = "svc"})},
      // IPv6 literal: brackets gone, lower case.
      {"vless://u@[2001:DB8::1]:443",
       Server::vless({.id = kId, .name = "2001:db8::1:443", .address = "2001:db8::1", .port = 443, .uuid = "u"})},
      // "+" in the fragment stays; Cyrillic escaped or raw both decode; last repeated key wins.
      {"vless://u@h:1?type=ws&type=grpc#a+b",
       Server::vless({.id = kId, .name = "a+b", .address = "h", .port = 1, .uuid = "u", .network = "grpc"})},
      {"vless://u@h:1#%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0",
       Server::vless({.id = kId, .name = "Москва", .address = "h", .port = 1, .uuid = "u"})},
      {"vless://u@h:1#Москва 1",
       Server::vless({.id = kId, .name = "Москва 1", .address = "h", .port = 1, .uuid = "u"})},
      // The query is form data: "+" is a space; path decoded twice.
      {"vless://u@h:1?host=a+b&path=%2Fp%2520q",
       Server::vless(
           {.id = kId, .name = "h:1", .address = "h", .port = 1, .uuid = "u", .path = "/p q", .host = "a b"})},
  });
}

TEST(ParseTrojan, ReadsLinks) {
  expectLinks({
      {"trojan://p%40ss@T.example:443?peer=peer.example&type=ws&path=%2Fw&host=h#T",
       Server::trojan({.id = kId,
                       .name = "T",
                       .address = "t.example",
                       .port = 443,
                       .password = "p@ss",
                       .network = "ws",
                       .sni = "peer.example",
                       .path = "/w",
                       .host = "h"})},
      {"trojan://pw@t.example:443?sni=s&peer=p&security=none&type=grpc&serviceName=g&fp=firefox",
       Server::trojan({.id = kId,
                       .name = "t.example:443",
                       .address = "t.example",
                       .port = 443,
                       .password = "pw",
                       .network = "grpc",
                       .security = "none",
                       .sni = "s",
                       .fingerprint = "firefox",
                       .serviceName = "g"})},
      // A raw "@" inside the password.
      {"trojan://p@ss@t:443",
       Server::trojan({.id = kId, .name = "t:443", .address = "t", .port = 443, .password = "p@ss"})},
  });
}

TEST(ParseHysteria2, ReadsLinks) {
  expectLinks({
      {"hy2://pass@H.example:8443?insecure=true&sni=s&obfs=salamander&obfs-password=op&up=50"
       "&downmbps=200#HY",
       Server::hysteria2({.id = kId,
                          .name = "HY",
                          .address = "h.example",
                          .port = 8443,
                          .password = "pass",
                          .sni = "s",
                          .insecure = true,
                          .obfs = "salamander",
                          .obfsPassword = "op",
                          .upMbps = 50,
                          .downMbps = 200})},
      // The whole user information is the password; a unit after the number gives null.
      {"hysteria2://user:pa%20ss@h.example:443?insecure=1&peer=p&obfsPassword=x&upmbps=100+Mbps&down=0x10",
       Server::hysteria2({.id = kId,
                          .name = "h.example:443",
                          .address = "h.example",
                          .port = 443,
                          .password = "user:pa ss",
                          .sni = "p",
                          .insecure = true,
                          .obfsPassword = "x",
                          .downMbps = 16})},
      // No user information at all.
      {"hysteria2://h.example:443",
       Server::hysteria2({.id = kId, .name = "h.example:443", .address = "h.example", .port = 443})},
      // "TRUE" is not true; a present but bad upmbps does not fall back to "up".
      {"hysteria2://pw@h:443?insecure=TRUE&upmbps=abc&up=5&obfs-password=a&obfsPassword=b",
       Server::hysteria2(
           {.id = kId, .name = "h:443", .address = "h", .port = 443, .password = "pw", .obfsPassword = "a"})},
  });
}

TEST(ParseTuic, ReadsLinks) {
  expectLinks({
      {"tuic://uuid-1:p%40ss@T.example:9443?congestion_control=cubic&alpn=h3,spdy/3.1&sni=s"
       "&insecure=1#TU",
       Server::tuic({.id = kId,
                     .name = "TU",
                     .address = "t.example",
                     .port = 9443,
                     .uuid = "uuid-1",
                     .password = "p@ss",
                     .sni = "s",
                     .congestionControl = "cubic",
                     .insecure = true,
                     .alpn = "h3,spdy/3.1"})},
      // No ":" gives an empty password; the word true does not count here.
      {"tuic://uuid-1@t:1?insecure=true&congestion=new_reno&peer=p", Server::tuic({.id = kId,
                                                                                   .name = "t:1",
                                                                                   .address = "t",
                                                                                   .port = 1,
                                                                                   .uuid = "uuid-1",
                                                                                   .password = "",
                                                                                   .sni = "p",
                                                                                   .congestionControl = "new_reno"})},
      {"tuic://u:p:q@t:1?allow_insecure=1&congestion_control=bbr&congestion=cubic",
       Server::tuic(
           {.id = kId, .name = "t:1", .address = "t", .port = 1, .uuid = "u", .password = "p:q", .insecure = true})},
  });
}

TEST(ParseVmess, ReadsBase64Json) {
  std::string standard =
      base64Encode(R"({"v":"2","ps":"VM","add":"m.example","port":"10086","id":"uuid-1","aid":"0","scy":"",)"
                   R"("net":"ws","type":"none","host":"h","path":"/v","tls":"tls","sni":""})");
  // Numbers instead of texts, URL-safe alphabet without padding.
  std::string numbers = urlSafeUnpadded(
      base64Encode(R"({"add":"[2001:db8::1]","port":443,"id":"u","aid":64,"scy":"aes-128-gcm","net":"grpc",)"
                   R"("path":"svc","sni":"s","ps":null,"tls":null,"x":{"y":1}, "note":"???>>>"})"));
  ASSERT_NE(numbers.find_first_of("-_"), std::string::npos) << numbers;
  std::string hexPort = base64Encode(R"({"add":"a","port":"0x1bb","aid":"x"})");
  expectLinks({
      {"vmess://" + standard, Server::vmess({.id = kId,
                                             .name = "VM",
                                             .address = "m.example",
                                             .port = 10086,
                                             .uuid = "uuid-1",
                                             .network = "ws",
                                             .tls = "tls",
                                             .path = "/v",
                                             .host = "h",
                                             .serviceName = "/v"})},
      {"vmess://" + numbers, Server::vmess({.id = kId,
                                            .name = "[2001:db8::1]:443",
                                            .address = "[2001:db8::1]",
                                            .port = 443,
                                            .uuid = "u",
                                            .alterId = 64,
                                            .cipher = "aes-128-gcm",
                                            .network = "grpc",
                                            .sni = "s",
                                            .path = "svc",
                                            .serviceName = "svc"})},
      {"vmess://" + hexPort, Server::vmess({.id = kId, .name = "a:443", .address = "a", .port = 443})},
  });
}

TEST(ParseVmess, ValuesOfOtherJsonTypesGiveTheirTextForm) {
  // A read value that is an array or object gives its JSON text.
  expectLinks({
      {"vmess://" + base64Encode(R"({"add":"a","port":1,"host":["h",{"k":1}],"aid":true})"),
       Server::vmess({.id = kId, .name = "a:1", .address = "a", .port = 1, .host = R"(["h",{"k":1}])"})},
      // Brackets inside strings are text, not nesting.
      {"vmess://" + base64Encode(R"({"add":"a","port":1,"ps":")" + std::string(100, '[') + R"(\"{"})"),
       Server::vmess({.id = kId, .name = std::string(100, '[') + "\"{", .address = "a", .port = 1})},
  });
  // Nesting far deeper than any real body is refused, whichever key holds
  // it, instead of exhausting the stack.
  const std::size_t deep = 300000;
  const std::string nested = std::string(deep, '[') + std::string(deep, ']');
  std::string objects;
  for (std::size_t i = 0; i < deep; ++i) objects += R"({"k":)";
  objects += "1" + std::string(deep, '}');
  expectErrors({
      {"vmess://" + base64Encode(R"({"add":)" + nested + R"(,"port":1})"), ""},
      {"vmess://" + base64Encode(R"({"add":"a","port":1,"path":)" + nested + "}"), ""},
      {"vmess://" + base64Encode(R"({"x":)" + nested + R"(,"add":"a","port":1})"), ""},
      {"vmess://" + base64Encode(R"({"x":)" + objects + R"(,"add":"a","port":1})"), ""},
  });
}

TEST(ParseShadowsocks, ReadsEveryForm) {
  const Server plain = Server::shadowsocks(
      {.id = kId, .name = "My SS", .address = "1.2.3.4", .port = 8388, .method = "aes-256-gcm", .password = "pass"});
  const std::string whole = urlSafeUnpadded(base64Encode("aes-256-gcm:pass@1.2.3.4:8388"));
  expectLinks({
      {"ss://aes-256-gcm:pass@1.2.3.4:8388#My%20SS", plain},
      {"ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#My%20SS", plain},    // URL-safe, unpadded
      {"ss://YWVzLTI1Ni1nY206cGFzcw==@1.2.3.4:8388#My%20SS", plain},  // padded
      {"ss://" + whole + "#My%20SS", plain},                          // whole body in Base64
      // Plugin parameters are dropped.
      {"ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388?plugin=obfs-local%3Bobfs%3Dhttp#My%20SS", plain},
      // The password keeps ":" and "@" (split at the first ":" and the last "@").
      {"ss://chacha20-ietf-poly1305:a:b@c@host.example:443", Server::shadowsocks({.id = kId,
                                                                                  .name = "host.example:443",
                                                                                  .address = "host.example",
                                                                                  .port = 443,
                                                                                  .method = "chacha20-ietf-poly1305",
                                                                                  .password = "a:b@c"})},
      // Address as written: case and brackets kept.
      {"ss://aes-256-gcm:pass@[2001:DB8::1]:8388", Server::shadowsocks({.id = kId,
                                                                        .name = "[2001:DB8::1]:8388",
                                                                        .address = "[2001:DB8::1]",
                                                                        .port = 8388,
                                                                        .method = "aes-256-gcm",
                                                                        .password = "pass"})},
  });
}

TEST(ParseLinks, FixedErrorTexts) {
  const std::string noAddVmess = "vmess://" + base64Encode(R"({"port":"443","id":"u"})");
  const std::string badPortVmess = "vmess://" + base64Encode(R"({"add":"a","port":"abc"})");
  const std::string zeroPortVmess = "vmess://" + base64Encode(R"({"add":"a","port":0})");
  expectErrors({
      {"vless://host.example:443", "Не указан uuid, host или port"},
      {"vless://u@host.example", "Не указан uuid, host или port"},
      {"vless://u@:443", "Не указан uuid, host или port"},
      {"vless://u@host.example:0", "Не указан uuid, host или port"},
      {"trojan://@t.example:443", "trojan://: не указан password/host/port"},
      {"trojan://pw@t.example", "trojan://: не указан password/host/port"},
      {"hysteria2://pw@h.example", "hysteria2://: не указан host/port"},
      {"hy2://pw@:443", "hysteria2://: не указан host/port"},
      {"tuic://t.example:1", "tuic://: не указан uuid:password/host/port"},
      {"tuic://u:p@t.example", "tuic://: не указан uuid:password/host/port"},
      {noAddVmess, "vmess://: не разобраны add/port"},
      {badPortVmess, "vmess://: не разобраны add/port"},
      {zeroPortVmess, "vmess://: не разобраны add/port"},
      {"ss://aes:pass@:8388", "ss://: не разобраны host/port"},
      {"ss://aes:pass@h:0", "ss://: не разобраны host/port"},
      // A scheme in capitals is not a link: read as a WireGuard file.
      {"VLESS://u@h:443", "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
      {"", "В .conf отсутствует PrivateKey / PublicKey / Endpoint"},
  });
}

TEST(ParseLinks, MalformedInputFails) {
  expectErrors({
      {"vless://u@h:44a3", ""},            // port not a number
      {"vless://u@[::1:443", ""},          // bracket not closed
      {"vless://u@h:1?path=%25zz", ""},    // second decoding of path fails
      {"trojan://u@h:1?path=%D0%B9", ""},  // path decodes to non-ASCII, then strict fails
      {"vless://u@h:1?sni=%FF", ""},       // query bytes not UTF-8
      {"vmess://!!!!", ""},                // not Base64
      {"vmess://" + base64Encode("not json"), ""},
      {"vmess://" + base64Encode("[1,2]"), ""},                      // JSON but not an object
      {"vmess://" + base64Encode("\xff\xfe"), ""},                   // not UTF-8
      {"ss://YWVzLTI1Ni1nY206cGFzcw@h.example:8388/?plugin=x", ""},  // port text "8388/"
      {"ss://aes:pass@h.example:port", ""},
      {"ss://aes:pass@h.example", ""},                                    // host part without ":"
      {"ss://" + base64Encode("aes:pass-h:1"), ""},                       // no "@" after decoding
      {"ss://" + urlSafeUnpadded(base64Encode("aespass")) + "@h:1", ""},  // user info without ":"
      {"ss://aes:pass@h:1#100%", ""},                                     // name: bad escape
      // Raw bytes that are not UTF-8 would make a server that cannot be stored.
      {"ss://aes:p\xE9ss@h:1", ""},
      {"ss://aes:pass@h\xE9:1", ""},
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\nEndpoint = caf\xE9:1\n", ""},
  });
}

TEST(ParseLinks, DirectCallsCheckTheirOwnPrefix) {
  struct Case {
    Server (*parse)(std::string_view, UuidGenerator&);
    const char* message;
    const char* good;
  };
  const Case cases[] = {
      {parseVlessUri, "Ожидается vless://… URI", "vless://u@h:1"},
      {parseShadowsocksUri, "Ожидается ss://… URI", "ss://a:b@h:1"},
      {parseTrojanUri, "Ожидается trojan://… URI", "trojan://p@h:1"},
      {parseVmessUri, "Ожидается vmess://… URI", "vmess://eyJhZGQiOiJhIiwicG9ydCI6MX0"},
      {parseHysteria2Uri, "Ожидается hysteria2://… URI", "hy2://h:1"},
      {parseTuicUri, "Ожидается tuic://… URI", "tuic://u:p@h:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.parse("http://u@h:1", defaultUuidGenerator());
      ADD_FAILURE() << "accepted a foreign link";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_NO_THROW(c.parse(std::string(" \n") + c.good + "\r\n", defaultUuidGenerator()));
  }
}

TEST(ParseServerConfig, TrimsAndAppliesOverrideName) {
  Server s = parsed("  \r\n\tvless://u@h.example:443#Name \r\n");
  EXPECT_EQ(s.name(), "Name");
  for (const std::string link : {"vless://u@h:1#N", "ss://a:b@h:1#N", "trojan://p@h:1#N", "hy2://h:1#N",
                                 "tuic://u:p@h:1#N", "vmess://eyJhZGQiOiJhIiwicG9ydCI6MX0"}) {
    SCOPED_TRACE(link);
    Server plain = parsed(link);
    Server named = parsed(link, "Override");
    EXPECT_EQ(named.name(), "Override");
    EXPECT_EQ(named, plain.copyWith(std::nullopt, "Override"));
  }
}

TEST(ParseServerConfig, EachParseMakesANewId) {
  for (const std::string link : {"vless://u@h:1", "ss://a:b@h:1", "trojan://p@h:1", "hy2://h:1", "tuic://u:p@h:1",
                                 "vmess://eyJhZGQiOiJhIiwicG9ydCI6MX0"}) {
    SCOPED_TRACE(link);
    Server a = parseServerConfig(link);
    Server b = parseServerConfig(link);
    EXPECT_NE(a.id(), b.id());
    EXPECT_TRUE(isUuidV4(a.id()));
    EXPECT_EQ(a, b.copyWith(a.id()));
  }
  // The generator is the one given.
  SeededUuidGenerator g1(5), g2(5);
  EXPECT_EQ(parseServerConfig("vless://u@h:1", std::nullopt, g1), parseServerConfig("vless://u@h:1", std::nullopt, g2));
}

TEST(ParseWireGuard, ReadsFiles) {
  const Server basic = Server::wireGuard({.id = kId,
                                          .name = "vpn.example.net",
                                          .address = "vpn.example.net",
                                          .port = 51820,
                                          .privateKey = "oJai8/R65vRNagM4T0xht9JJvuBt4pPMG+DYJNY52Xw=",
                                          .peerPublicKey = "vSMDJPt031/atFz8zSfAKloV59I+aNA2N3UUjUvfBBM=",
                                          .preSharedKey = "W1lf2WuzSuKS+DYkx8kLtFQ0RLKwB8f2bmZEhbmHBi4=",
                                          .localAddresses = {"10.66.0.2/32", "fd42:42::2/128"},
                                          .allowedIps = {"0.0.0.0/0", "::/0"},
                                          .dns = {"1.1.1.1", "9.9.9.9"},
                                          .mtu = 1380,
                                          .persistentKeepalive = 25});
  std::string crlf;
  for (char c : fixture("wg_basic.conf")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string lowerKeys =
      "[interface]\nprivatekey=oJai8/R65vRNagM4T0xht9JJvuBt4pPMG+DYJNY52Xw=\n"
      "address=10.66.0.2/32,,fd42:42::2/128,\ndns=1.1.1.1,9.9.9.9\nmtu=1380\n"
      "[PEER]\npublickey=vSMDJPt031/atFz8zSfAKloV59I+aNA2N3UUjUvfBBM=\n"
      "presharedkey=W1lf2WuzSuKS+DYkx8kLtFQ0RLKwB8f2bmZEhbmHBi4=\n"
      "endpoint=vpn.example.net:51820\npersistentkeepalive=25\n";
  expectLinks({
      {fixture("wg_basic.conf"), basic},
      {crlf, basic},
      {lowerKeys, basic},
      {"\xEF\xBB\xBF" + lowerKeys, basic},  // saved with a byte-order mark
      // Only the last peer counts, and all of its fields come from it: the
      // first peer's pre-shared key, allowed IPs and keepalive are not kept.
      {fixture("wg_two_peers.conf"), Server::wireGuard({.id = kId,
                                                        .name = "192.0.2.20",
                                                        .address = "192.0.2.20",
                                                        .port = 51821,
                                                        .privateKey = "YKGZA8gE1RCMig0BTFORmxFueFlLxI18S8gumdAD5Ec=",
                                                        .peerPublicKey = "jFxdkOC/hwlyf/oA2r5wWpYMuyqZYj2YR1ztv9jbCzQ=",
                                                        .localAddresses = {"10.7.0.2/24"}})},
      // The endpoint's address keeps its brackets; defaults where lines are missing.
      {fixture("wg_ipv6.conf"), Server::wireGuard({.id = kId,
                                                   .name = "[2001:db8::1]",
                                                   .address = "[2001:db8::1]",
                                                   .port = 51820,
                                                   .privateKey = "6LboaZSTlLdTEzWfRVfwagxjrBS8y+y/ssOKBzTJxEk=",
                                                   .peerPublicKey = "vSMDJPt031/atFz8zSfAKloV59I+aNA2N3UUjUvfBBM="})},
      // Several [Interface] sections merge, later keys winning; indented
      // comment lines are dropped even when they hold "="; a header loses
      // every bracket and its case.
      {"  # Endpoint = comment:1\n[Interface]\nPrivateKey = A\nDNS = 1.1.1.1\n"
       "\t# PrivateKey = commented\n[[Peer]]\nPublicKey = P\nEndpoint = h:7\n"
       "[INTERFACE]\nPrivateKey = K\nMTU = 1280\n",
       Server::wireGuard({.id = kId,
                          .name = "h",
                          .address = "h",
                          .port = 7,
                          .privateKey = "K",
                          .peerPublicKey = "P",
                          .dns = {"1.1.1.1"},
                          .mtu = 1280})},
      // Empty Address gives the default, MTU in letters null, an empty
      // pre-shared key null; lines before any section or in another one are
      // dropped; a later key in the same section wins.
      {"PrivateKey = ignored\n[Interface]\nPrivateKey = A\nPrivateKey = K\nAddress =\nMTU = big\n"
       "[Peer]\nPublicKey = P\nPresharedKey =   \nEndpoint = h:0x10\nPersistentKeepalive = x\n"
       "AllowedIPs = ,\n[Other]\nEndpoint = other:1\n",
       Server::wireGuard({.id = kId,
                          .name = "h",
                          .address = "h",
                          .port = 16,
                          .privateKey = "K",
                          .peerPublicKey = "P",
                          .allowedIps = {}})},
  });
}

TEST(ParseWireGuard, OverrideNameAndDirectCall) {
  Server s = parseWireGuardConf(fixture("wg_ipv6.conf"), "Amsterdam Server");
  EXPECT_EQ(s.name(), "Amsterdam Server");
  EXPECT_EQ(parsed(fixture("wg_basic.conf"), "Amsterdam Server").name(), "Amsterdam Server");
  EXPECT_EQ(parseWireGuardConf(fixture("wg_basic.conf")).name(), "vpn.example.net");
}

TEST(ParseWireGuard, FixedErrorTexts) {
  const std::string missing = "В .conf отсутствует PrivateKey / PublicKey / Endpoint";
  expectErrors({
      {"[Peer]\nPublicKey = P\nEndpoint = h:1\n", missing},
      {"[Interface]\nPrivateKey = K\n[Peer]\nEndpoint = h:1\n", missing},
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\n", missing},
      {"[Interface]\nPrivateKey = K\n[Other]\nPublicKey = P\nEndpoint = h:1\n", missing},
      // A last peer without an endpoint does not borrow the earlier peer's.
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\nEndpoint = h:1\n[Peer]\nPublicKey = Q\n", missing},
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\nEndpoint = host\n", "Endpoint должен быть host:port"},
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\nEndpoint = host:abc\n",
       "Порт в Endpoint не является числом"},
      {"[Interface]\nPrivateKey = K\n[Peer]\nPublicKey = P\nEndpoint = host:\n", "Порт в Endpoint не является числом"},
  });
}

}  // namespace
}  // namespace ql
