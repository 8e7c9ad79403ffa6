// A real WireGuard tunnel between the own server's configuration and one of
// its client files: two network namespaces made by the test, joined by a
// veth pair (192.0.2.0/24), each with a userspace WireGuard interface
// (wireguard-go). The server side takes the sing-box endpoint's keys, port,
// address and peers; the client side is brought up by wg-quick from the
// client file as written. A ping through the tunnel proves that keys,
// preshared key, addresses, allowed networks and endpoint agree.
#include "app/core/myserver/self_server_wg_config.h"
#include "myserver_fixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ql::test {
namespace {

struct Outcome {
  bool ok = false;
  std::string output;
};

Outcome exec(const std::vector<std::string>& argv) {
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromStdString(argv[0]), args);
  const bool finished = p.waitForStarted() && p.waitForFinished(30000);
  return {finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().toStdString()};
}

bool onPath(const char* program) { return exec({"sh", "-c", std::string("command -v ") + program}).ok; }

// The server's half of the sing-box endpoint in the form `wg setconf`
// reads.
std::string serverSetconf(const OrderedJson& endpoint) {
  std::string conf = "[Interface]\nPrivateKey = " + endpoint.at("private_key").get<std::string>() +
                     "\nListenPort = " + std::to_string(endpoint.at("listen_port").get<int>()) + "\n";
  for (const OrderedJson& peer : endpoint.at("peers")) {
    conf += "\n[Peer]\nPublicKey = " + peer.at("public_key").get<std::string>() + "\n";
    if (peer.contains("pre_shared_key"))
      conf += "PresharedKey = " + peer.at("pre_shared_key").get<std::string>() + "\n";
    std::string ips;
    for (const OrderedJson& ip : peer.at("allowed_ips")) ips += (ips.empty() ? "" : ", ") + ip.get<std::string>();
    conf += "AllowedIPs = " + ips + "\n";
    conf += "PersistentKeepalive = " + std::to_string(peer.at("persistent_keepalive_interval").get<int>()) + "\n";
  }
  return conf;
}

// Two namespaces and the veth between them; everything goes when it does.
class TwoNamespaces {
 public:
  explicit TwoNamespaces(const std::string& tag) : server_("qlwgs" + tag), client_("qlwgc" + tag) {
    made_ = exec({"ip", "netns", "add", server_}).ok;
    if (!made_) return;
    made_ = exec({"ip", "netns", "add", client_}).ok &&
            exec({"ip", "link", "add", "v" + server_, "netns", server_, "type", "veth", "peer", "name", "v" + client_,
                  "netns", client_})
                .ok &&
            exec({"ip", "-n", server_, "addr", "add", "192.0.2.1/24", "dev", "v" + server_}).ok &&
            exec({"ip", "-n", client_, "addr", "add", "192.0.2.2/24", "dev", "v" + client_}).ok &&
            exec({"ip", "-n", server_, "link", "set", "v" + server_, "up"}).ok &&
            exec({"ip", "-n", client_, "link", "set", "v" + client_, "up"}).ok;
  }
  ~TwoNamespaces() {
    // A userspace interface keeps its namespace alive: delete the
    // interfaces first, which also ends their wireguard-go processes.
    for (const std::string& ns : {server_, client_}) {
      for (const std::string& dev : interfaces_) (void)exec({"ip", "-n", ns, "link", "del", dev});
      (void)exec({"ip", "netns", "del", ns});
    }
  }
  bool made() const { return made_; }
  const std::string& server() const { return server_; }
  const std::string& client() const { return client_; }
  void own(std::string dev) { interfaces_.push_back(std::move(dev)); }

 private:
  std::string server_;
  std::string client_;
  std::vector<std::string> interfaces_;
  bool made_ = false;
};

TEST(SelfServerWgHandshake, ClientFileReachesTheServerThroughARealTunnel) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!std::filesystem::exists("/dev/net/tun")) GTEST_SKIP() << "no /dev/net/tun here";
  for (const char* tool : {"ip", "wg", "wg-quick", "wireguard-go", "ping"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages.d/selfserver.txt)";
  }
  const std::string tag = std::to_string(getpid());
  TwoNamespaces ns(tag);
  if (!ns.made()) GTEST_SKIP() << "cannot make network namespaces here";

  const SelfServerWgParams params = sampleWg();
  const WgPeer& peer = params.peers[0];  // with a preshared key and the home LAN
  QTemporaryDir dir;

  // The server, from the engine configuration.
  const OrderedJson endpoint = OrderedJson::parse(buildSelfServerWgConfig(params)).at("endpoints").at(0);
  const std::string serverDev = "qs" + tag;
  const std::string serverConf = dir.filePath("server.conf").toStdString();
  std::ofstream(serverConf) << serverSetconf(endpoint);
  ns.own(serverDev);
  ASSERT_TRUE(exec({"ip", "netns", "exec", ns.server(), "wireguard-go", serverDev}).ok);
  Outcome step = exec({"ip", "netns", "exec", ns.server(), "wg", "setconf", serverDev, serverConf});
  ASSERT_TRUE(step.ok) << step.output;
  ASSERT_TRUE(
      exec({"ip", "-n", ns.server(), "addr", "add", endpoint.at("address").at(0).get<std::string>(), "dev", serverDev})
          .ok);
  ASSERT_TRUE(exec({"ip", "-n", ns.server(), "link", "set", serverDev, "mtu",
                    std::to_string(endpoint.at("mtu").get<int>()), "up"})
                  .ok);

  // The client, from its file as a device imports it.
  const std::string clientDev = "qc" + tag;
  const std::string clientConf = dir.filePath(QString::fromStdString(clientDev + ".conf")).toStdString();
  std::ofstream(clientConf) << buildWgPeerConf(params, peer, "192.0.2.1");
  std::filesystem::permissions(clientConf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ns.own(clientDev);
  step = exec({"ip", "netns", "exec", ns.client(), "wg-quick", "up", clientConf});
  ASSERT_TRUE(step.ok) << step.output;

  step = exec({"ip", "netns", "exec", ns.client(), "ping", "-c", "1", "-W", "5", params.serverAddress()});
  EXPECT_TRUE(step.ok) << step.output;
  // And back, to the address the file gave the device.
  step = exec({"ip", "netns", "exec", ns.server(), "ping", "-c", "1", "-W", "5", peer.address});
  EXPECT_TRUE(step.ok) << step.output;

  step = exec({"ip", "netns", "exec", ns.server(), "wg", "show", serverDev, "latest-handshakes"});
  ASSERT_TRUE(step.ok) << step.output;
  // "<public key>\t<seconds since the epoch>": 0 means never.
  const auto line = step.output.find(peer.publicKey + "\t");
  ASSERT_NE(line, std::string::npos) << step.output;
  EXPECT_NE(std::stoll(step.output.substr(line + peer.publicKey.size() + 1)), 0) << step.output;
  // The client file's MTU reached the interface.
  step = exec({"ip", "-n", ns.client(), "link", "show", clientDev});
  EXPECT_NE(step.output.find("mtu " + std::to_string(params.mtu)), std::string::npos) << step.output;
  (void)exec({"ip", "netns", "exec", ns.client(), "wg-quick", "down", clientConf});
}

}  // namespace
}  // namespace ql::test
