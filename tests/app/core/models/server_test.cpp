/*
 * Checks how Server, a value holding one of seven protocol variants, converts to and from JSON,
 * compares, hashes, copies, dispatches and prints. Several tests draw on one fixture list with a
 * filled-in server per variant, and some pick entries from it by index, so its order is shared
 * knowledge. The JSON tests run in both directions: toJson must give a fixed key order and exact
 * text, while fromJson must fill defaults, truncate numbers and report bad input as FormatError or
 * TypeError. The value tests build on that, for instance by making copies through a JSON round
 * trip before comparing hashes.
 */
#include "app/core/models/server.h"

#include "app/core/util/errors.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ql {
namespace {

// One server of each variant with every field set away from its default.
std::vector<Server> samples() {
  // Order matters: the tests read index 0 as WireGuard, 1 as VLESS, 2 as Shadowsocks and 5 as
  // Hysteria2, and the key and type tables follow the same sequence. Append a new variant at the
  // end and extend those tables with it. Every confidential value contains the text SECRET, which
  // the toString test searches for, so a new confidential field needs that marker too. Designated
  // initializers must also follow the declaration order of the struct members.
  return {
      Server::wireGuard({.id = "w1",
                         .name = "WG",
                         .address = "[2001:db8::1]",
                         .port = 51820,
                         .privateKey = "PRIV-SECRET",
                         .peerPublicKey = "PUB",
                         .preSharedKey = "PSK-SECRET",
                         .localAddresses = {"10.8.0.2/32", "fd00::2/128"},
                         .allowedIps = {"10.0.0.0/8"},
                         .dns = {"1.1.1.1"},
                         .mtu = 1380,
                         .persistentKeepalive = 25}),
      Server::vless({.id = "v1",
                     .name = "VL",
                     .address = "de.example",
                     .port = 443,
                     .uuid = "uuid-SECRET",
                     .flow = "xtls-rprx-vision",
                     .encryption = "e",
                     .network = "grpc",
                     .security = "reality",
                     .sni = "sni",
                     .publicKey = "pk",
                     .shortId = "ab",
                     .fingerprint = "chrome",
                     .path = "/p",
                     .host = "h",
                     .serviceName = "svc"}),
      Server::shadowsocks({.id = "s1",
                           .name = "SS",
                           .address = "1.2.3.4",
                           .port = 8388,
                           .method = "aes-256-gcm",
                           .password = "pw-SECRET"}),
      Server::trojan({.id = "t1",
                      .name = "TR",
                      .address = "t.example",
                      .port = 443,
                      .password = "pw-SECRET",
                      .network = "ws",
                      .security = "none",
                      .sni = "s",
                      .fingerprint = "firefox",
                      .path = "/w",
                      .host = "h",
                      .serviceName = "g"}),
      Server::vmess({.id = "m1",
                     .name = "VM",
                     .address = "m.example",
                     .port = 10086,
                     .uuid = "uuid-SECRET",
                     .alterId = 64,
                     .cipher = "aes-128-gcm",
                     .network = "ws",
                     .tls = "tls",
                     .sni = "s",
                     .path = "/v",
                     .host = "h",
                     .serviceName = "/v"}),
      Server::hysteria2({.id = "h1",
                         .name = "HY",
                         .address = "h.example",
                         .port = 8443,
                         .password = "pw-SECRET",
                         .sni = "s",
                         .insecure = true,
                         .obfs = "salamander",
                         .obfsPassword = "op-SECRET",
                         .upMbps = 50,
                         .downMbps = 200}),
      Server::tuic({.id = "c1",
                    .name = "TU",
                    .address = "c.example",
                    .port = 9443,
                    .uuid = "uuid-SECRET",
                    .password = "pw-SECRET",
                    .sni = "s",
                    .congestionControl = "cubic",
                    .insecure = true,
                    .alpn = "h3,h2"}),
  };
}

// Collects the keys in iteration order, so comparing the result with a list checks the order as
// well as which keys are present. An unordered comparison of two objects would miss a reordering.
std::vector<std::string> keysOf(const OrderedJson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ServerJson, WritesEveryFieldInDeclarationOrderWithDiscriminatorLast) {
  // One row per entry of samples(), at the same index. Optional fields are listed as well, because
  // toJson writes a key even when its value is null.
  const std::vector<std::vector<std::string>> expected = {
      {"id", "name", "address", "port", "privateKey", "peerPublicKey", "preSharedKey", "localAddresses", "allowedIps",
       "dns", "mtu", "persistentKeepalive", "runtimeType"},
      {"id", "name", "address", "port", "uuid", "flow", "encryption", "network", "security", "sni", "publicKey",
       "shortId", "fingerprint", "path", "host", "serviceName", "runtimeType"},
      {"id", "name", "address", "port", "method", "password", "runtimeType"},
      {"id", "name", "address", "port", "password", "network", "security", "sni", "fingerprint", "path", "host",
       "serviceName", "runtimeType"},
      {"id", "name", "address", "port", "uuid", "alterId", "cipher", "network", "tls", "sni", "path", "host",
       "serviceName", "runtimeType"},
      {"id", "name", "address", "port", "password", "sni", "insecure", "obfs", "obfsPassword", "upMbps", "downMbps",
       "runtimeType"},
      {"id", "name", "address", "port", "uuid", "password", "sni", "congestionControl", "insecure", "alpn",
       "runtimeType"},
  };
  // Parallel to samples() and to the rows above. These strings are the stored discriminators, so
  // changing one here means that JSON written earlier no longer loads.
  const char* types[] = {"wireGuard", "vless", "shadowsocks", "trojan", "vmess", "hysteria2", "tuic"};
  auto all = samples();
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(types[i]);
    OrderedJson j = all[i].toJson();
    // Runs before the j["runtimeType"] lookup below: operator[] on a mutable object inserts a
    // missing key as null, which would alter the key list being compared.
    EXPECT_EQ(keysOf(j), expected[i]);
    EXPECT_EQ(j["runtimeType"], types[i]);
    EXPECT_EQ(all[i].runtimeType(), types[i]);
    // Round trip, also through text.
    EXPECT_EQ(Server::fromJson(j), all[i]);
    // Going through text changes how numbers are held: the parser stores non-negative integers
    // such as 51820 as unsigned, so fromJson has to accept that form besides the one toJson
    // produces.
    EXPECT_EQ(Server::fromJson(OrderedJson::parse(j.dump())), all[i]);
  }
}

TEST(ServerJson, WritesExactTextWithNullsAndTypes) {
  Server s =
      Server::wireGuard({.id = "a", .name = "n", .address = "h", .port = 1, .privateKey = "k", .peerPublicKey = "p"});
  // Unset optionals are written as null instead of being left out, and list defaults are written
  // in full. dump() without arguments gives compact output, so the expected text has no spaces.
  EXPECT_EQ(s.toJson().dump(),
            R"({"id":"a","name":"n","address":"h","port":1,"privateKey":"k","peerPublicKey":"p",)"
            R"("preSharedKey":null,"localAddresses":["10.0.0.2/32"],"allowedIps":["0.0.0.0/0","::/0"],)"
            R"("dns":[],"mtu":null,"persistentKeepalive":null,"runtimeType":"wireGuard"})");
  // Shows the two kinds of unset text side by side: sni is optional and becomes null, while obfs
  // and obfsPassword are plain strings and become "".
  Server h = Server::hysteria2({.id = "b", .name = "n", .address = "h", .port = 2, .password = "x"});
  EXPECT_EQ(h.toJson().dump(), R"({"id":"b","name":"n","address":"h","port":2,"password":"x","sni":null,)"
                               R"("insecure":false,"obfs":"","obfsPassword":"","upMbps":null,"downMbps":null,)"
                               R"("runtimeType":"hysteria2"})");
}

// Covers a key that is absent and a key that is present with null; both lead to the default. Only
// fields that have a default behave this way, as required ones raise TypeError instead.
TEST(ServerJson, MissingOrNullKeysTakeDefaults) {
  auto wg = Server::fromJson(
      OrderedJson::parse(R"({"id":"a","name":"n","address":"h","port":1,"privateKey":"k","peerPublicKey":"p",)"
                         R"("preSharedKey":null,"runtimeType":"wireGuard"})"));
  const auto* w = wg.as<WireGuardServer>();
  // ASSERT rather than EXPECT, since the lines below dereference the pointer and a null one would
  // crash the whole test program.
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->localAddresses, std::vector<std::string>{"10.0.0.2/32"});
  EXPECT_EQ(w->allowedIps, (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  EXPECT_TRUE(w->dns.empty());
  EXPECT_EQ(w->mtu, std::nullopt);
  EXPECT_EQ(w->persistentKeepalive, std::nullopt);
  EXPECT_EQ(w->preSharedKey, std::nullopt);
  EXPECT_TRUE(wg.toJson()["mtu"].is_null());

  // An empty array stays empty rather than taking the default.
  auto empty = Server::fromJson(
      OrderedJson::parse(R"({"id":"a","name":"n","address":"h","port":1,"privateKey":"k","peerPublicKey":"p",)"
                         R"("localAddresses":[],"allowedIps":[],"runtimeType":"wireGuard"})"));
  EXPECT_TRUE(empty.as<WireGuardServer>()->localAddresses.empty());
  EXPECT_TRUE(empty.as<WireGuardServer>()->allowedIps.empty());

  // alterId is a plain number, not an optional, so an explicit null must turn into its default 0
  // rather than be rejected.
  auto vm = Server::fromJson(OrderedJson::parse(
      R"({"id":"a","name":"n","address":"h","port":1,"uuid":"u","alterId":null,"runtimeType":"vmess"})"));
  const auto* m = vm.as<VmessServer>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->alterId, 0);
  EXPECT_EQ(m->tls, "");
  EXPECT_EQ(m->cipher, "auto");
  EXPECT_EQ(m->network, "tcp");

  // The unknown key "extra" is ignored. Comparing with a server built by the factory also proves
  // that the JSON defaults and the struct defaults agree for every VLESS field.
  auto vl = Server::fromJson(
      OrderedJson::parse(R"({"id":"a","name":"n","address":"h","port":1,"uuid":"u","runtimeType":"vless","extra":5})"));
  EXPECT_EQ(vl, Server::vless({.id = "a", .name = "n", .address = "h", .port = 1, .uuid = "u"}));
  const auto* v = vl.as<VlessServer>();
  EXPECT_EQ(v->encryption, "none");
  EXPECT_EQ(v->security, "none");
  EXPECT_EQ(v->sni, std::nullopt);

  auto tr = Server::fromJson(
      OrderedJson::parse(R"({"id":"a","name":"n","address":"h","port":1,"password":"p","runtimeType":"trojan"})"));
  // The default for security depends on the variant: "tls" here, but "none" for VLESS above. A
  // shared default would break one of them.
  EXPECT_EQ(tr.as<TrojanServer>()->security, "tls");
  auto tu = Server::fromJson(OrderedJson::parse(
      R"({"id":"a","name":"n","address":"h","port":1,"uuid":"u","password":"p","runtimeType":"tuic"})"));
  EXPECT_EQ(tu.as<TuicServer>()->congestionControl, "bbr");
  EXPECT_EQ(tu.as<TuicServer>()->alpn, "h3");
  EXPECT_FALSE(tu.as<TuicServer>()->insecure);
}

TEST(ServerJson, IntegersTruncateTowardZero) {
  struct Case {
    const char* port;
    std::int64_t expected;
  };
  // -2.5 tells truncation from flooring, which would give -3. 1e3 is parsed as a floating-point
  // number yet counts as the integer 1000. 70000 passes unchanged, so fromJson does not limit
  // ports to 65535.
  const Case cases[] = {{"443.9", 443}, {"-2.5", -2}, {"1e3", 1000}, {"70000", 70000}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // The port text is spliced in without quotes, so the JSON parser sees a number in exactly the
    // notation of the case.
    auto s = Server::fromJson(
        OrderedJson::parse(std::string(R"({"id":"a","name":"n","address":"h","method":"m","password":"p","port":)") +
                           c.port + R"(,"runtimeType":"shadowsocks"})"));
    EXPECT_EQ(s.port(), c.expected);
  }
}

TEST(ServerJson, UnknownOrMissingDiscriminatorIsAFormatError) {
  struct Case {
    // An owning string, because the deeply nested case is assembled at run time and a plain
    // pointer into that temporary would dangle.
    std::string json;
    std::string message;
  };
  // Nested far deeper than any writer recurses safely.
  const std::size_t deep = 300000;
  // A missing key reads the same as null. Other non-string values appear as their JSON text,
  // except the deep array, which is reported by its type name. Matching is case-sensitive, so
  // "VLESS" fails. Most rows lack id and the other required keys, so the discriminator has to be
  // checked before them, or a TypeError would come first.
  const Case cases[] = {
      {R"({"id":"a","name":"n","address":"h","port":1})", R"(Invalid union type "null"!)"},
      {R"({"runtimeType":5})", R"(Invalid union type "5"!)"},
      {R"({"runtimeType":["vless"]})", R"(Invalid union type "["vless"]"!)"},
      {R"({"runtimeType":)" + std::string(deep, '[') + std::string(deep, ']') + "}", R"(Invalid union type "array"!)"},
      {R"({"runtimeType":null})", R"(Invalid union type "null"!)"},
      {R"({"runtimeType":"WireGuard"})", R"(Invalid union type "WireGuard"!)"},
      {R"({"runtimeType":"VLESS"})", R"(Invalid union type "VLESS"!)"},
      {R"({"runtimeType":"socks"})", R"(Invalid union type "socks"!)"},
      {R"({"runtimeType":""})", R"(Invalid union type ""!)"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because the nested case is over 600,000 characters long and would flood
    // a failure report.
    SCOPED_TRACE(c.json.substr(0, 80));
    // A plain try block instead of EXPECT_THROW, since the message, key and type name of the
    // exception are compared too. An exception of another type escapes the handler and fails the
    // test through the framework.
    try {
      Server::fromJson(OrderedJson::parse(c.json));
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.key(), "runtimeType");
      EXPECT_EQ(e.typeName(), "Server");
    }
  }
}

TEST(ServerJson, WrongTypesAndMissingRequiredKeysAreTypeErrors) {
  const char* base = R"("id":"a","name":"n","address":"h")";
  // Wraps the shared members and the rest of a case into one object. The base lacks port and the
  // discriminator, so each case must supply the latter, or it would end in a FormatError.
  auto obj = [&](const std::string& rest) { return OrderedJson::parse("{" + std::string(base) + "," + rest + "}"); };
  // Each row has a single defect. Nothing is coerced: "443" is no number, and 1 or "true" is no
  // boolean. Optional fields accept null but not a wrong type, and one bad element rejects the
  // whole dns list. The last number, 18446744073709551615, fits an unsigned 64-bit integer but not
  // the signed one that holds ports, so it must be refused rather than wrap to -1.
  const std::string cases[] = {
      R"("port":"443","uuid":"u","runtimeType":"vless")",  // port as a string
      R"("uuid":"u","runtimeType":"vless")",               // port missing
      R"("port":null,"uuid":"u","runtimeType":"vless")",   // required null
      R"("port":1,"runtimeType":"vless")",                 // uuid missing
      R"("port":1,"uuid":5,"runtimeType":"vless")",
      R"("port":true,"uuid":"u","runtimeType":"vless")",
      R"("port":1,"uuid":"u","sni":3,"runtimeType":"vless")",
      R"("port":1,"password":"p","insecure":"true","runtimeType":"hysteria2")",
      R"("port":1,"password":"p","insecure":1,"runtimeType":"hysteria2")",
      R"("port":1,"password":"p","upMbps":"10","runtimeType":"hysteria2")",
      R"("port":1,"privateKey":"k","peerPublicKey":"p","dns":"1.1.1.1","runtimeType":"wireGuard")",
      R"("port":1,"privateKey":"k","peerPublicKey":"p","dns":["1.1.1.1",2],"runtimeType":"wireGuard")",
      R"("port":1e30,"method":"m","password":"p","runtimeType":"shadowsocks")",  // beyond 64 bits
      R"("port":18446744073709551615,"method":"m","password":"p","runtimeType":"shadowsocks")",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(Server::fromJson(obj(c)), TypeError);
  }
  // A root that is not an object gives a TypeError, not the FormatError of a missing
  // discriminator, so the root type is checked first. Even the bare string "vless" is no shortcut
  // for a variant.
  EXPECT_THROW(Server::fromJson(OrderedJson::array()), TypeError);
  EXPECT_THROW(Server::fromJson(OrderedJson("vless")), TypeError);
}

TEST(ServerValue, EqualityAndHashFollowEveryField) {
  auto all = samples();
  std::unordered_set<Server> set(all.begin(), all.end());
  EXPECT_EQ(set.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Compares every pair in both directions, so each server equals itself and differs from the
    // other six.
    for (std::size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[i] == all[k], i == k);
    Server copy = Server::fromJson(all[i].toJson());
    // Equal servers must have equal hashes, otherwise the set lookup below could miss a copy that
    // compares equal.
    EXPECT_EQ(copy.hash(), all[i].hash());
    EXPECT_EQ(set.count(copy), 1u);
  }
  // Same fields, one list in another order: not equal.
  auto wg = *all[0].as<WireGuardServer>();
  wg.allowedIps = {"0.0.0.0/0", "::/0"};
  auto swapped = wg;
  swapped.allowedIps = {"::/0", "0.0.0.0/0"};
  EXPECT_NE(Server::wireGuard(wg), Server::wireGuard(swapped));
  // Null differs from the empty text.
  auto vl = *all[1].as<VlessServer>();
  auto blank = vl;
  vl.sni = std::nullopt;
  blank.sni = "";
  EXPECT_NE(Server::vless(vl), Server::vless(blank));
  // Hashes may collide in general, but this pair is required to differ: the hash must mix in
  // whether an optional is set, not just its text.
  EXPECT_NE(Server::vless(vl).hash(), Server::vless(blank).hash());
  // Different variants with the same common fields are not equal.
  EXPECT_NE(Server::trojan({.id = "x", .name = "n", .address = "h", .port = 1, .password = "p"}),
            Server::hysteria2({.id = "x", .name = "n", .address = "h", .port = 1, .password = "p"}));
}

TEST(ServerValue, CopyWithReplacesOnlyIdAndName) {
  for (const Server& s : samples()) {
    SCOPED_TRACE(s.runtimeType());
    // A nullopt argument means "keep the current value", so only the name changes here.
    Server renamed = s.copyWith(std::nullopt, "Other");
    EXPECT_EQ(renamed.name(), "Other");
    EXPECT_EQ(renamed.id(), s.id());
    EXPECT_EQ(renamed.runtimeType(), s.runtimeType());
    OrderedJson a = s.toJson(), b = renamed.toJson();
    // With name removed from both sides, the rest of the JSON must match, which covers every other
    // field of each variant without listing them.
    a.erase("name");
    b.erase("name");
    EXPECT_EQ(a, b);
    Server both = s.copyWith("managed-17", "N");
    EXPECT_EQ(both.id(), "managed-17");
    EXPECT_EQ(both.name(), "N");
    EXPECT_EQ(s.copyWith(), s);
    // The tag is "srv-" followed by the id, so a copy with a new id gets a new tag, while a rename
    // alone would keep it.
    EXPECT_EQ(both.outboundTag(), "srv-managed-17");
  }
  EXPECT_EQ(samples()[2].copyWith("abc").outboundTag(), "srv-abc");
}

TEST(ServerValue, MapCallsTheCallbackOfTheVariant) {
  std::vector<std::string> seen;
  for (const Server& s : samples()) {
    // Each callback reads a field of its own variant and adds a distinct prefix, so a call sent to
    // the wrong one shows up in the collected text. All return std::string, giving map a single
    // result type.
    seen.push_back(s.map([](const WireGuardServer& w) { return "wg:" + w.peerPublicKey; },
                         [](const VlessServer& v) { return "vless:" + v.flow; },
                         [](const ShadowsocksServer& v) { return "ss:" + v.method; },
                         [](const TrojanServer& v) { return "trojan:" + v.network; },
                         [](const VmessServer& v) { return "vmess:" + std::to_string(v.alterId); },
                         [](const Hysteria2Server& v) { return "hy2:" + v.obfs; },
                         [](const TuicServer& v) { return "tuic:" + v.alpn; }));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"wg:PUB", "vless:xtls-rprx-vision", "ss:aes-256-gcm", "trojan:ws",
                                            "vmess:64", "hy2:salamander", "tuic:h3,h2"}));
}

TEST(ServerValue, ToStringListsFieldsButNoSecrets) {
  auto all = samples();
  // The password is left out completely, name and value, instead of being masked.
  EXPECT_EQ(all[2].toString(),
            "Server.shadowsocks(id: s1, name: SS, address: 1.2.3.4, port: 8388, method: aes-256-gcm)");
  EXPECT_EQ(all[0].toString(),
            "Server.wireGuard(id: w1, name: WG, address: [2001:db8::1], port: 51820, peerPublicKey: PUB, "
            "localAddresses: [10.8.0.2/32, fd00::2/128], allowedIps: [10.0.0.0/8], dns: [1.1.1.1], "
            "mtu: 1380, persistentKeepalive: 25)");
  // Secret values in every variant: none may appear.
  auto secretFree = [](const Server& s) {
    std::string t = s.toString();
    // Searches for field names as well as the SECRET marker, so even a masked "password: ***"
    // would fail. The search is case-sensitive: "password" does not match inside "obfsPassword",
    // hence the separate entry. A new confidential field needs its name added here.
    for (const char* secret : {"SECRET", "privateKey", "preSharedKey", "uuid", "password", "obfsPassword"})
      if (t.find(secret) != std::string::npos) return testing::AssertionFailure() << t << " shows " << secret;
    return testing::AssertionSuccess();
  };
  for (const Server& s : all) {
    EXPECT_TRUE(secretFree(s));
    // rfind with position 0 can only match at the very start, which makes this a prefix check; the
    // result is 0 on a match and npos otherwise.
    EXPECT_EQ(s.toString().rfind("Server." + std::string(s.runtimeType()) + "(id: ", 0), 0u);
  }
  // Spans the place where obfsPassword sits between obfs and upMbps in the JSON, so this also
  // shows that the field is skipped without leaving a gap or a stray comma.
  EXPECT_NE(all[5].toString().find("sni: s, insecure: true, obfs: salamander, upMbps: 50, downMbps: 200"),
            std::string::npos);
  Server nulls = Server::vless({.id = "a", .name = "n", .address = "h", .port = 1, .uuid = "secret"});
  // An unset optional is printed as null, not dropped, so it stays distinguishable from an empty
  // text in logs.
  EXPECT_NE(nulls.toString().find("sni: null"), std::string::npos);
}

}  // namespace
}  // namespace ql
