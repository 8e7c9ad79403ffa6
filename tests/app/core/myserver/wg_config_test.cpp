#include "app/core/models/server_parsers.h"
#include "app/core/myserver/self_server_wg_config.h"
#include "myserver_fixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace ql::test {
namespace {

struct ProgramRun {
  int exitCode = -1;  // -1 when the program did not start or exit normally
  std::string output;
};

ProgramRun run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted() || !p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) return {};
  return {p.exitCode(), p.readAll().toStdString()};
}

TEST(SelfServerWgConfig, LanAccessDoesNotChangeTheServerConfiguration) {
  const SelfServerWgParams p = sampleWg();
  EXPECT_EQ(buildSelfServerWgConfig(p.copyWith({.allowLan = true})),
            buildSelfServerWgConfig(p.copyWith({.allowLan = false})));
}

TEST(SelfServerWgConfig, AllowedNetworksOfAClientFile) {
  struct Case {
    const char* name;
    std::string lanSubnet;
    bool fullTunnel;
    const char* expected;
  };
  const Case cases[] = {
      {"home LAN and client network", "192.168.1.0/24", false, "AllowedIPs = 192.168.1.0/24, 10.66.0.0/24\n"},
      {"no home LAN known", "", false, "AllowedIPs = 10.66.0.0/24\n"},
      {"full tunnel", "192.168.1.0/24", true, "AllowedIPs = 0.0.0.0/0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfServerWgParams p = sampleWg().copyWith({.lanSubnet = c.lanSubnet});
    p.subnet = "10.66.0.0/24";
    WgPeer peer = p.peers[0];
    peer.fullTunnel = c.fullTunnel;
    EXPECT_NE(buildWgPeerConf(p, peer, "203.0.113.7").find(c.expected), std::string::npos);
  }
}

TEST(SelfServerWgConfig, ClientFilesReadBackAsTheServerTheyPointAt) {
  SeededUuidGenerator ids(3);
  const SelfServerWgParams p = sampleWg();
  struct Case {
    const WgPeer& peer;
    const char* host;
    const char* address;  // as the server list keeps it
  };
  const Case cases[] = {{p.peers[0], "203.0.113.7", "203.0.113.7"}, {p.peers[1], "2001:db8::5", "[2001:db8::5]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string conf = buildWgPeerConf(p, c.peer, c.host);
    const Server parsed = parseWireGuardConf(conf, std::nullopt, ids);
    const WireGuardServer* wg = parsed.as<WireGuardServer>();
    ASSERT_NE(wg, nullptr);
    EXPECT_EQ(wg->address, c.address);
    EXPECT_EQ(wg->port, p.port);
    EXPECT_EQ(wg->privateKey, c.peer.privateKey);
    EXPECT_EQ(wg->peerPublicKey, p.publicKey);
    EXPECT_EQ(wg->preSharedKey, c.peer.presharedKey.empty() ? std::nullopt : std::optional(c.peer.presharedKey));
    EXPECT_EQ(wg->localAddresses, std::vector<std::string>{c.peer.address + "/32"});
    EXPECT_EQ(wg->mtu, p.mtu);
    EXPECT_EQ(wg->persistentKeepalive, 25);
    EXPECT_TRUE(wg->dns.empty());
    EXPECT_EQ(lanSubnetFromWgConf(conf), "192.168.1.0/24");
  }
}

TEST(SelfServerWgConfig, HomeLanIsReadFromTheFirstCommentThatNamesOne) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"written file", "# Quillon Link — A → B\n# lan=192.168.1.0/24\n[Interface]\n", "192.168.1.0/24"},
      {"empty lan line", "# Quillon Link — A → B\n# lan=\n[Interface]\n", std::nullopt},
      {"blank lan line", "# lan=   \r\n", std::nullopt},
      {"any comment line", "[Interface]\n  #  note lan= 10.1.2.0/24 \r\n", "10.1.2.0/24"},
      {"first non-empty wins", "# lan=\n# lan=10.1.0.0/24\n# lan=10.2.0.0/24\n", "10.1.0.0/24"},
      {"after the first lan=", "# lan=a lan=b\n", "a lan=b"},
      {"not a comment", "lan=10.1.0.0/24\nPrivateKey = x # lan=10.1.0.0/24\n", std::nullopt},
      {"no line end", "# lan=10.3.0.0/24", "10.3.0.0/24"},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lanSubnetFromWgConf(c.text), c.expected);
  }
}

TEST(SelfServerWgConfig, NoValueCanStartALineOfItsOwnInAClientFile) {
  SelfServerWgParams p = sampleWg();
  p.name = "Home\nPostUp = touch /tmp/x";
  WgPeer peer = p.peers[0];
  peer.name = "Phone\r\n[Interface]";
  const std::string conf = buildWgPeerConf(p, peer, "203.0.113.7\nPostDown = touch /tmp/y");
  EXPECT_EQ(conf.find("\nPostUp"), std::string::npos);
  EXPECT_EQ(conf.find("\nPostDown"), std::string::npos);
  EXPECT_EQ(conf.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 13);
  // The one section header is the file's own.
  const auto header = conf.find("\n[Interface]\n");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(conf.find("\n[Interface]", header + 1), std::string::npos);
}

// wg-quick reads the client files: its "strip" form is what it hands to
// `wg setconf`, so a file it accepts is one the WireGuard tools can use.
TEST(SelfServerWgConfig, WgQuickAcceptsTheClientFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "wg-quick strip asks for root";
  if (run("wg-quick", {"--help"}).exitCode < 0) GTEST_SKIP() << "wg-quick is not installed";
  QTemporaryDir dir;
  const SelfServerWgParams p = sampleWg();
  SelfServerWgParams noLan = p;
  noLan.lanSubnet.clear();
  struct Case {
    const char* name;
    std::string conf;
    bool presharedKey;
  };
  const Case cases[] = {
      {"with preshared key and LAN", buildWgPeerConf(p, p.peers[0], "203.0.113.7"), true},
      {"full tunnel over IPv6", buildWgPeerConf(p, p.peers[1], "2001:db8::5"), false},
      {"no LAN, host name", buildWgPeerConf(noLan, p.peers[0], "home.example.net"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath("wgtest0.conf").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.conf;
    const ProgramRun r = run("wg-quick", {"strip", QString::fromStdString(path)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The interface keeps its key; address and MTU are wg-quick's own.
    EXPECT_NE(r.output.find("PrivateKey = "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Address"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("MTU"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PublicKey = " + p.publicKey), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("PresharedKey = ") != std::string::npos, c.presharedKey) << r.output;
    EXPECT_NE(r.output.find("PersistentKeepalive = 25"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace ql::test
