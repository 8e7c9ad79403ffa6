/*
 * Turns this device's own addresses and a list of ports into probe targets, then asks those
 * targets which passport they serve. The search runs several worker coroutines over one shared run
 * record, which holds the next unclaimed target, the wanted passports and the answers so far. That
 * sharing lets each target be probed at most once and stops all workers soon after the last wanted
 * passport answers. The HTTP probe at the end boils a request down to one answer header.
 */
#include "app/core/sync/lan_peer_discovery.h"

#include "app/core/http/http_client.h"

#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <utility>

namespace ql {

// A concurrency below 1 becomes 1; with no workers find() would return without probing anything.
LanPeerDiscovery::LanPeerDiscovery(Probe probe, int concurrency)
    : probe_(std::move(probe)), concurrency_(concurrency < 1 ? 1 : concurrency) {}

std::vector<std::string> LanPeerDiscovery::targetsFor(const std::vector<std::string>& hosts,
                                                      const std::vector<int>& ports) {
  // Keeps the networks in the order the hosts were given, which the sorted map would lose; the
  // order matters once the cap cuts the list.
  std::vector<std::string> prefixes;
  std::map<std::string, std::set<int>> own;
  for (const std::string& host : hosts) {
    const QStringList parts = QString::fromStdString(host).trimmed().split('.');
    if (parts.size() != 4) continue;
    bool ok = false;
    const int last = parts[3].toInt(&ok);
    if (!ok) continue;
    const std::string prefix = (parts[0] + '.' + parts[1] + '.' + parts[2] + '.').toStdString();
    if (!own.contains(prefix)) prefixes.push_back(prefix);
    // Two own addresses on one network share a prefix, so the network is listed once and both host
    // numbers are skipped below.
    own[prefix].insert(last);
  }
  std::vector<std::string> targets;
  std::set<int> seenPorts;
  for (const int port : ports) {
    if (port < 1 || port > 65535 || !seenPorts.insert(port).second) continue;
    for (const std::string& prefix : prefixes) {
      const std::set<int>& mine = own[prefix];
      for (int k = 1; k <= 254; ++k) {
        if (mine.contains(k)) continue;
        // With one network and one own address a port gives 253 targets, so three ports give 759
        // and a fourth is cut after 141, at 900.
        if (targets.size() >= kMaxTargets) return targets;
        targets.push_back(prefix + std::to_string(k) + ":" + std::to_string(port));
      }
    }
  }
  return targets;
}

namespace {

// State shared by the workers of one find() call; each holds a shared_ptr to it, so it lives until
// the last one ends.
struct FindRun {
  std::vector<std::string> targets;
  std::set<std::string> wanted;
  std::size_t next = 0;
  std::map<std::string, std::string> found;
};

QCoro::Task<void> findWorker(std::shared_ptr<FindRun> run, LanPeerDiscovery::Probe probe) {
  // Only wanted passports enter `found`, so equal sizes mean every one has answered. Probes
  // already under way are still awaited.
  while (run->found.size() < run->wanted.size()) {
    // The index is claimed before the co_await, so no other worker can take the same target while
    // this one is suspended.
    const std::size_t i = run->next++;
    if (i >= run->targets.size()) break;
    const std::string& target = run->targets[i];
    std::optional<std::string> passport;
    try {
      passport = co_await probe(target);
    } catch (...) {
      // An escaping exception would end this worker and be rethrown by the co_await in find(),
      // losing the answers already found.
      passport.reset();
    }
    // Checked after the await because another worker may have recorded the same passport
    // meanwhile; the first answer stays.
    if (passport && !passport->empty() && run->wanted.contains(*passport) && !run->found.contains(*passport)) {
      run->found.emplace(*passport, target);
    }
  }
}

}  // namespace

QCoro::Task<std::map<std::string, std::string>> LanPeerDiscovery::find(std::vector<std::string> targets,
                                                                       std::set<std::string> wanted) {
  if (wanted.empty() || targets.empty()) co_return std::map<std::string, std::string>{};
  auto run = std::make_shared<FindRun>();
  run->targets = std::move(targets);
  run->wanted = std::move(wanted);
  std::vector<QCoro::Task<void>> workers;
  workers.reserve(static_cast<std::size_t>(concurrency_));
  // A QCoro task starts running when it is called, so the workers already overlap here and the
  // next loop only waits for them to finish.
  for (int i = 0; i < concurrency_; ++i) workers.push_back(findWorker(run, probe_));
  for (auto& worker : workers) co_await worker;
  std::map<std::string, std::string> found = run->found;
  co_return found;
}

QCoro::Task<std::optional<std::string>> probeLanPassport(std::string endpoint, std::string slotAddr,
                                                         std::chrono::milliseconds limit) {
  const QUrl url(QStringLiteral("http://") + QString::fromStdString(endpoint) + QStringLiteral("/"), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) co_return std::nullopt;
  FetchRequest fetch;
  fetch.request = QNetworkRequest(url);
  fetch.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // A cached answer could name a device that has since left this address.
  fetch.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  fetch.request.setRawHeader("X-QuilVPN-Slot-Addr", QByteArray::fromStdString(slotAddr));
  fetch.request.setRawHeader("Connection", "close");
  // Three limits of `limit` each: the connection, the answer's head and the
  // (discarded) body.
  fetch.limits.connect = 2 * limit;
  fetch.limits.total = 3 * limit;
  fetch.limits.maxBytes = 0;  // only the head is wanted
  fetch.truncate = true;
  fetch.accepted = {};
  const FetchResult answer = co_await boundedFetch(std::move(fetch), HttpClient::Proxy::none);
  std::optional<std::string> passport;
  // The head counts even when its body did not come.
  const QByteArray header = answer.header("X-QuilVPN-Slot").trimmed();
  // Any HTTP status will do, an error status included, as long as an answer head arrived with a
  // non-blank passport.
  if (answer.status != 0 && !header.isEmpty()) passport = header.toStdString();
  co_return passport;
}

}  // namespace ql
