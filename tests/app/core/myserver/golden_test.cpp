// The engine configurations and client files of the own servers, compared
// byte for byte with reviewed files in golden/. After an intended change,
// run the test program with QL_UPDATE_GOLDEN=1 and review `git diff` of the
// golden folder: those files are the record of the formats.
#include "app/core/myserver/self_server_config.h"
#include "app/core/myserver/self_server_wg_config.h"
#include "myserver_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace ql::test {
namespace {

const std::string kGoldenDir = QL_SOURCE_DIR "/tests/app/core/myserver/golden/";

SelfServerWgParams wgWithIncompletePeers() {
  SelfServerWgParams p = sampleWg();
  // Left out of the server configuration; the peers around them keep their
  // order.
  p.peers.insert(p.peers.begin() + 1, samplePeer("no key yet", "10.66.0.9", "", ""));
  p.peers.push_back(samplePeer("no address", "", "", "bazmcYHLN5yQTJo/xpcTjiikPPZi7TWgzPBESNA+qXc="));
  p.peers.push_back(samplePeer("Tablet", "10.66.0.4", "", "WHw91Q2WtrMQTdTsuRYWIDJfS+t9U/9kicaedvzAtWU=",
                               "IlcYfG6gkaC9I13yodpp6MHAxxl9dT/x9rGl3HeB4ZQ="));
  return p;
}

TEST(SelfServerGolden, ConfigurationsAndClientFilesMatchTheirReviewedText) {
  const SelfServerParams vless = sampleVless();
  SelfServerParams fresh;
  fresh.uuid = vless.uuid;
  fresh.privateKey = vless.privateKey;
  fresh.publicKey = vless.publicKey;
  // The built-in decoy is a build setting; the files name a fixed one.
  fresh.decoy = "www.example.org";
  const SelfServerWgParams wg = sampleWg();
  SelfServerWgParams wgNoLan = wg;
  wgNoLan.lanSubnet.clear();
  wgNoLan.name.clear();

  struct Case {
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {"xray-lan-allowed.json", buildSelfServerXrayConfig(vless)},
      {"xray-lan-blocked.json", buildSelfServerXrayConfig(vless.copyWith({.allowLan = false}))},
      {"xray-fresh-defaults.json", buildSelfServerXrayConfig(fresh)},
      {"wg-server.json", buildSelfServerWgConfig(wgWithIncompletePeers())},
      {"wg-server-no-peers.json", buildSelfServerWgConfig(wg.copyWith({.peers = std::vector<WgPeer>{}}))},
      {"wg-peer-home-lan.conf", buildWgPeerConf(wg, wg.peers[0], "203.0.113.7")},
      {"wg-peer-full-tunnel-ipv6.conf", buildWgPeerConf(wg, wg.peers[1], "2001:db8::5")},
      {"wg-peer-no-lan.conf", buildWgPeerConf(wgNoLan, wg.peers[0], "home.example.net")},
  };
  const bool update = std::getenv("QL_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (update) std::ofstream(kGoldenDir + c.file, std::ios::binary) << c.text;
    const std::string want = readFileText(kGoldenDir + c.file);
    ASSERT_FALSE(want.empty()) << "no golden file; run with QL_UPDATE_GOLDEN=1 and review it";
    if (c.text != want) {
      const auto at = std::mismatch(c.text.begin(), c.text.end(), want.begin(), want.end()).first - c.text.begin();
      ADD_FAILURE() << "differs from the golden file at byte " << at << ": ..." << c.text.substr(at, 80);
    }
  }
}

}  // namespace
}  // namespace ql::test
