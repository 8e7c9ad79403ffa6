#include "app/core/myserver/id_value_entries.h"
#include "app/core/myserver/private_address.h"
#include "app/core/myserver/self_server_params.h"
#include "app/core/myserver/self_server_state.h"
#include "app/core/myserver/self_server_wg_params.h"
#include "app/core/util/errors.h"
#include "app/core/util/text_decoding.h"
#include "myserver_fixtures.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(SelfServerParams, DefaultsAreIncompleteWithPort443AndLanAllowed) {
  const SelfServerParams p;
  EXPECT_EQ(p.port, 443);
  EXPECT_TRUE(p.allowLan);
  EXPECT_EQ(p.decoy, defaultDecoyHost());
  EXPECT_FALSE(p.decoy.empty());
  EXPECT_TRUE(p.uuid.empty() && p.privateKey.empty() && p.publicKey.empty() && p.shortId.empty());
  EXPECT_FALSE(p.isComplete());
  // The short id is not needed; each of the three others is.
  EXPECT_TRUE(sampleVless().copyWith({.shortId = ""}).isComplete());
  EXPECT_FALSE(sampleVless().copyWith({.uuid = ""}).isComplete());
  EXPECT_FALSE(sampleVless().copyWith({.privateKey = ""}).isComplete());
  EXPECT_FALSE(sampleVless().copyWith({.publicKey = ""}).isComplete());
}

TEST(SelfServerParams, JsonKeepsTheFieldOrderAndReadsBack) {
  const SelfServerParams p = sampleVless();
  EXPECT_EQ(
      p.toJson().dump(),
      R"({"uuid":"8c5f3f7e-2b1d-4f6a-9c3e-5d7a1b2c3d4e","privateKey":"GNck4OD6O6ycmfNnEztUqPbvVA2qdEem8qcuFSvVCXo",)"
      R"("publicKey":"L1WEYVZmY4nYuvLTbC7gOFoB4zNrYhzU6gs2EzXVKCQ","shortId":"0123456789abcdef","port":8443,)"
      R"("decoy":"www.example.com","name":"Дача","allowLan":true,"lanSubnet":"192.168.1.0/24"})");
  EXPECT_EQ(SelfServerParams::fromJson(p.toJson()), p);
}

TEST(SelfServerParams, FromJsonTakesDefaultsForMissingKeysAndRefusesWrongTypes) {
  struct Case {
    const char* json;
    std::optional<SelfServerParams> expected;  // none: unreadable
  };
  const SelfServerParams defaults;
  const Case cases[] = {
      {R"({})", defaults},
      {R"({"port":8443.9})", defaults.copyWith({.port = 8443})},
      {R"({"port":-0.5})", defaults.copyWith({.port = 0})},
      {R"({"port":null,"name":null,"allowLan":null})", defaults},
      {R"({"allowLan":false,"name":"Home","unknown":[1]})", defaults.copyWith({.name = "Home", .allowLan = false})},
      {R"({"port":"8443"})", std::nullopt},
      {R"({"port":1e300})", std::nullopt},
      {R"({"allowLan":"true"})", std::nullopt},
      {R"({"allowLan":1})", std::nullopt},
      {R"({"uuid":42})", std::nullopt},
      {R"({"decoy":["a"]})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const OrderedJson json = OrderedJson::parse(c.json);
    if (c.expected) {
      EXPECT_EQ(SelfServerParams::fromJson(json), *c.expected);
    } else {
      EXPECT_THROW(SelfServerParams::fromJson(json), TypeError);
    }
  }
}

TEST(SelfServerWgParams, DecodeTakesDefaultsForAnythingUnreadable) {
  const SelfServerWgParams defaults;
  EXPECT_EQ(defaults.subnet, "10.66.0.0/24");
  EXPECT_EQ(defaults.port, 51820);
  EXPECT_EQ(defaults.mtu, 1420);
  EXPECT_TRUE(defaults.allowLan);
  EXPECT_FALSE(defaults.isComplete());

  struct Case {
    const char* text;
    SelfServerWgParams expected;
  };
  SelfServerWgParams onePeer;
  onePeer.port = 51999;
  onePeer.mtu = 1280;
  onePeer.peers = {samplePeer("a", "10.66.0.2", "", "pub")};
  const Case cases[] = {
      {"", defaults},
      {"not json", defaults},
      {"[1,2]", defaults},
      {R"({"port":"51820"})", defaults},
      {R"({"peers":{}})", defaults},
      {R"({"peers":[{"name":1}]})", defaults},
      {R"({"peers":[{"fullTunnel":"yes"}]})", defaults},
      {R"({"mtu":1280.7,"port":51999,"peers":[1,"x",null,{"name":"a","address":"10.66.0.2","publicKey":"pub"}]})",
       onePeer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SelfServerWgParams::decode(c.text), c.expected);
  }
  const SelfServerWgParams sample = sampleWg();
  EXPECT_EQ(SelfServerWgParams::decode(sample.encode()), sample);
  EXPECT_EQ(OrderedJson::parse(sample.encode()).begin().key(), "privateKey");
}

TEST(SelfServerWgParams, AddressPlanIsOneSlash24FromTheSubnetsFirstThreeOctets) {
  struct Case {
    const char* subnet;
    const char* serverCidr;
    const char* firstPeer;
  };
  const Case cases[] = {
      {"10.66.0.0/24", "10.66.0.1/24", "10.66.0.2"}, {"192.168.77.0/26", "192.168.77.1/24", "192.168.77.2"},
      {"172.20.5.0", "172.20.5.1/24", "172.20.5.2"}, {"10.20.0/24", "10.66.0.1/24", "10.66.0.2"},
      {"1.2.3.4.5/24", "10.66.0.1/24", "10.66.0.2"}, {"", "10.66.0.1/24", "10.66.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subnet);
    SelfServerWgParams p;
    p.subnet = c.subnet;
    EXPECT_EQ(p.serverAddressCidr(), c.serverCidr);
    EXPECT_EQ(p.nextPeerAddress(), c.firstPeer);
  }
}

TEST(SelfServerWgParams, NextPeerAddressTakesTheFirstFreeHostAddress) {
  auto withAddresses = [](const std::vector<std::string>& addresses) {
    SelfServerWgParams p;
    for (const auto& a : addresses) p.peers.push_back(samplePeer("", a, "", ""));
    return p;
  };
  std::vector<std::string> all;
  for (int n = 2; n <= 254; ++n) all.push_back("10.66.0." + std::to_string(n));
  std::vector<std::string> allButLast(all.begin(), all.end() - 1);
  struct Case {
    const char* name;
    std::vector<std::string> taken;
    const char* expected;
  };
  const Case cases[] = {
      {"gap between peers", {"10.66.0.2", "10.66.0.4"}, "10.66.0.3"},
      {"server and foreign addresses never count", {"10.66.0.1", "10.66.1.2", ""}, "10.66.0.2"},
      {"only .254 free", allButLast, "10.66.0.254"},
      {"all taken", all, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withAddresses(c.taken).nextPeerAddress(), c.expected);
  }
}

TEST(SelfServerWgParams, CopyWithKeepsSubnetNameAndOmittedFields) {
  SelfServerWgParams p = sampleWg();
  p.subnet = "10.70.0.0/24";
  const SelfServerWgParams q = p.copyWith({.port = 51900, .peers = std::vector<WgPeer>{}});
  EXPECT_EQ(q.port, 51900);
  EXPECT_TRUE(q.peers.empty());
  EXPECT_EQ(q.subnet, "10.70.0.0/24");
  EXPECT_EQ(q.name, p.name);
  EXPECT_EQ(q.privateKey, p.privateKey);
  EXPECT_EQ(q.mtu, p.mtu);
}

TEST(WgPeer, PresharedKeysAre32SecureRandomBytesInBase64) {
  const std::string a = generateWgPresharedKey();
  const std::string b = generateWgPresharedKey();
  for (const std::string& key : {a, b}) {
    EXPECT_EQ(key.size(), 44u);
    EXPECT_EQ(key.back(), '=');
    EXPECT_EQ(base64DecodeStrict(key).size(), 32u);
  }
  EXPECT_NE(a, b);
}

TEST(IdValueEntries, ParseSkipsBadEntriesAndALaterEntryReplacesTheValue) {
  const IdValueEntries entries = IdValueEntries::parse({"a=1", "=skipped", "no separator", "a=2=3"});
  EXPECT_EQ(entries.pairs(), (std::vector<IdValueEntries::Pair>{{"a", "2=3"}}));
  // A replaced value keeps the place of the first entry.
  const IdValueEntries ordered = IdValueEntries::parse({"b=1", "a=2", "b=3", "c="});
  EXPECT_EQ(ordered.format(), (StringList{"b=3", "a=2", "c="}));
}

TEST(PrivateAddress, PrivateAndCarrierNatRangesOfStrictAddresses) {
  struct Case {
    const char* address;
    bool expected;
  };
  const Case cases[] = {
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"172.31.255.1", true},
      {"172.16.0.1", true},
      {"192.168.1.1", true},
      {"10.0.0.1", true},
      {"127.0.0.1", true},
      {"169.254.1.1", true},
      {"100.63.1.1", false},
      {"100.128.0.1", false},
      {"172.32.0.1", false},
      {"172.15.0.1", false},
      {"192.169.1.1", false},
      {"203.0.113.7", false},
      {"192.168.1", false},
      {"10.0.0.0.1", false},
      {"fd00::1", false},
      {"::ffff:10.0.0.1", false},
      {"router.lan", false},
      {"", false},
      {"x.168.1.1", false},
      // Only what the strict reader takes: no signs, leading zeros, names
      // or parts out of range.
      {"10.x.y.z", false},
      {"+10.0.0.1", false},
      {"010.0.0.1", false},
      {"10.evil.example.com", false},
      {"10.0.0.256", false},
      {" 10.0.0.1", false},
      {"192.168.01.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isPrivateOrCgnat(c.address), c.expected);
  }
}

TEST(SelfServerState, CopyWithKeepsOmittedValuesAndClearErrorWins) {
  SelfServerState s;
  EXPECT_EQ(s.run, SelfServerRunState::stopped);
  EXPECT_FALSE(s.upnp.ok);
  EXPECT_EQ(s.upnp.error, "not tried");
  s = s.copyWith({.run = SelfServerRunState::failed, .error = SelfServerError::portBusy, .externalHost = "h"});
  EXPECT_EQ(s.error, SelfServerError::portBusy);
  // None keeps the current value.
  const SelfServerState kept = s.copyWith({.busy = true});
  EXPECT_EQ(kept.error, SelfServerError::portBusy);
  EXPECT_EQ(kept.externalHost, "h");
  EXPECT_EQ(kept.run, SelfServerRunState::failed);
  EXPECT_TRUE(kept.busy);
  const SelfServerState cleared = s.copyWith({.error = SelfServerError::startFailed, .clearError = true});
  EXPECT_EQ(cleared.error, std::nullopt);
  EXPECT_EQ(cleared.externalHost, "h");

  SelfServerWgState wg;
  wg = wg.copyWith({.params = sampleWg(), .error = SelfServerError::natConflict});
  EXPECT_EQ(wg.params, sampleWg());
  EXPECT_EQ(wg.error, SelfServerError::natConflict);
}

TEST(SelfServerState, BehindCgnatPrefersTheRoutersAddress) {
  struct Case {
    std::optional<std::string> routerIp;
    std::optional<std::string> externalHost;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},       {std::nullopt, "100.70.1.2", true},
      {std::nullopt, "home.example.net", false}, {"100.70.1.2", "203.0.113.5", true},
      {"203.0.113.5", "100.70.1.2", false},      {"", "100.70.1.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routerIp.value_or("-") + " " + c.externalHost.value_or("-"));
    SelfServerState s;
    s.upnp.externalIp = c.routerIp;
    s.externalHost = c.externalHost;
    EXPECT_EQ(s.behindCgnat(), c.expected);
  }
}

}  // namespace
}  // namespace ql::test
