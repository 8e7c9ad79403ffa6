#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

// Finds peer devices of the account on this device's own /24 networks: every
// host of those networks is asked, on the ports the account's file servers
// are known to use, which slot it serves. A file server answers a request
// addressed to another slot with its own passport ("<token>/<device key>")
// before any authentication, so the probe carries no credentials.
class LanPeerDiscovery {
 public:
  // host:port -> the passport that answered there, or none.
  using Probe = std::function<QCoro::Task<std::optional<std::string>>(std::string endpoint)>;

  static constexpr int kConcurrency = 24;
  static constexpr std::size_t kMaxTargets = 900;

  explicit LanPeerDiscovery(Probe probe, int concurrency = kConcurrency);

  // "a.b.c.k:port" for every host number k of 1..254 of each own /24 other
  // than this device's own, for each port of 1..65535 once; by port, then
  // network, then host number; at most kMaxTargets. Hosts that are not four
  // dot-separated parts with a numeric last part are skipped.
  static std::vector<std::string> targetsFor(const std::vector<std::string>& hosts, const std::vector<int>& ports);

  // Probes the targets, `concurrency` at a time, each once, until every
  // wanted passport has answered; passport -> the first target that answered
  // with it. A probe that throws counts as no answer.
  QCoro::Task<std::map<std::string, std::string>> find(std::vector<std::string> targets, std::set<std::string> wanted);

 private:
  Probe probe_;
  int concurrency_;
};

// Asks the file server at host:port for its passport: a GET of "/" with
// `slotAddr` as the slot address and no credentials; the passport is its
// "X-QuilVPN-Slot" answer header. Each of connect, answer head and body
// waits at most `limit`. None on any failure or without the header.
QCoro::Task<std::optional<std::string>> probeLanPassport(std::string endpoint, std::string slotAddr,
                                                         std::chrono::milliseconds limit);

}  // namespace ql
