#pragma once

// A real WireGuard tunnel for tests: two network namespaces made by the test,
// joined by a veth pair (192.0.2.0/24), each side a userspace WireGuard
// interface (wireguard-go). The server side is set up from a sing-box
// WireGuard endpoint of the own server's configuration (`serverSetconf`);
// the client side by wg-quick from a client file as written.

#include "app/core/util/json.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ql::test {

struct Outcome {
  bool ok = false;
  std::string output;
};

inline Outcome exec(const std::vector<std::string>& argv) {
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QString::fromStdString(argv[0]), args);
  const bool finished = p.waitForStarted() && p.waitForFinished(30000);
  return {finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().toStdString()};
}

inline bool onPath(const char* program) { return exec({"sh", "-c", std::string("command -v ") + program}).ok; }

// The server's half of the sing-box endpoint in the form `wg setconf`
// reads.
inline std::string serverSetconf(const OrderedJson& endpoint) {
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

  // The server's interface `dev` in the server namespace from a sing-box
  // WireGuard endpoint: keys, port and peers through `wg setconf`, then
  // its address and MTU. `folder` takes the setconf file.
  Outcome startServer(const std::string& dev, const OrderedJson& endpoint, const std::string& folder) {
    const std::string conf = folder + "/" + dev + "-server.conf";
    std::ofstream(conf) << serverSetconf(endpoint);
    own(dev);
    Outcome step = exec({"ip", "netns", "exec", server_, "wireguard-go", dev});
    if (!step.ok) return step;
    step = exec({"ip", "netns", "exec", server_, "wg", "setconf", dev, conf});
    if (!step.ok) return step;
    step = exec({"ip", "-n", server_, "addr", "add", endpoint.at("address").at(0).get<std::string>(), "dev", dev});
    if (!step.ok) return step;
    return exec({"ip", "-n", server_, "link", "set", dev, "mtu", std::to_string(endpoint.at("mtu").get<int>()), "up"});
  }

  // The client's interface `dev` in the client namespace, brought up by
  // wg-quick from the client file `text` (written as <folder>/<dev>.conf).
  Outcome startClient(const std::string& dev, const std::string& text, const std::string& folder) {
    const std::string conf = folder + "/" + dev + ".conf";
    std::ofstream(conf) << text;
    std::filesystem::permissions(conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    own(dev);
    return exec({"ip", "netns", "exec", client_, "wg-quick", "up", conf});
  }

  // The seconds since the epoch of the last handshake of `publicKey` on
  // `dev` in namespace `ns` as `wg show` reports it: 0 means never, -1 no
  // such peer.
  static long long latestHandshake(const std::string& ns, const std::string& dev, const std::string& publicKey) {
    const Outcome step = exec({"ip", "netns", "exec", ns, "wg", "show", dev, "latest-handshakes"});
    const auto line = step.output.find(publicKey + "\t");
    if (!step.ok || line == std::string::npos) return -1;
    return std::stoll(step.output.substr(line + publicKey.size() + 1));
  }

 private:
  std::string server_;
  std::string client_;
  std::vector<std::string> interfaces_;
  bool made_ = false;
};

}  // namespace ql::test
