#include "app/core/vpn/server_ping.h"

#include "app/core/util/uri.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QNetworkProxy>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace ql {

namespace {

// Service weights come from outside; beyond this size they are cut so that
// products and sums of them cannot overflow.
constexpr std::int64_t kWeightLimit = std::int64_t{1} << 40;

// How one connect ended, filled in by the socket's and the timer's signals.
struct ConnectOutcome {
  bool done = false;
  bool connected = false;
  std::int64_t elapsedMs = 0;
  QPromise<void> finished;
};

}  // namespace

std::int64_t weightOf(const ServerWeights& weights, const std::string& id) {
  const auto it = weights.find(id);
  if (it == weights.end()) return 1;
  return std::clamp(it->second, -kWeightLimit, kWeightLimit);
}

// ---- TcpPingMeasurer ----

TcpPingMeasurer::TcpPingMeasurer(Options options)
    : options_(options), sockets_(options.maxOpenSockets < 1 ? 1 : options.maxOpenSockets) {
  if (options_.maxOpenSockets < 1) options_.maxOpenSockets = 1;
}

QCoro::Task<PingMs> TcpPingMeasurer::measure(std::string host, std::int64_t port) {
  const std::string target = unbracketHost(host);
  // A port beyond the 16-bit range would silently wrap to another port.
  if (target.empty() || port < 1 || port > 65535) co_return std::nullopt;

  co_await sockets_.acquire();
  AsyncSemaphore::Permit permit(sockets_);

  QElapsedTimer stopwatch;
  auto outcome = std::make_shared<ConnectOutcome>();
  outcome->finished.start();
  QTcpSocket socket;
  // A ping measures the direct path to the server, never a configured proxy.
  socket.setProxy(QNetworkProxy::NoProxy);
  QTimer limit;
  limit.setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the limit is a promise.
  limit.setTimerType(Qt::PreciseTimer);

  // The time is taken when the signal arrives; the coroutine resumes later
  // from the event loop, so the socket is never closed inside its own signal.
  auto finish = [outcome, &stopwatch](bool connected) {
    if (outcome->done) return;
    outcome->done = true;
    outcome->connected = connected;
    outcome->elapsedMs = stopwatch.elapsed();
    outcome->finished.finish();
  };
  QObject::connect(&socket, &QAbstractSocket::connected, &socket, [finish] { finish(true); });
  QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [finish] { finish(false); });
  QObject::connect(&limit, &QTimer::timeout, &limit, [finish] { finish(false); });

  stopwatch.start();
  limit.start(options_.limit);
  socket.connectToHost(QString::fromStdString(target), static_cast<quint16>(port));
  co_await outcome->finished.future();
  limit.stop();
  socket.abort();
  if (!outcome->connected) co_return std::nullopt;
  co_return outcome->elapsedMs;
}

// ---- ServerPing ----

std::int64_t ServerPing::score(std::int64_t weight, std::int64_t ms) {
  const std::int64_t w = std::clamp(weight, -kWeightLimit, kWeightLimit);
  const std::int64_t s = w * 1000 / (std::max<std::int64_t>(ms, 0) + 60);
  return std::max<std::int64_t>(s, 1);
}

QCoro::Task<std::vector<PingMs>> ServerPing::measureAll(std::vector<Server> servers) {
  // Every measurement starts before the first is awaited, so they all run
  // at the same time and the whole takes as long as the slowest.
  std::vector<QCoro::Task<PingMs>> running;
  running.reserve(servers.size());
  for (const auto& s : servers) running.push_back(measurer_.measure(s.address(), s.port()));
  std::vector<PingMs> results;
  results.reserve(servers.size());
  for (auto& task : running) {
    try {
      results.push_back(co_await std::move(task));
    } catch (...) {
      results.push_back(std::nullopt);
    }
  }
  co_return results;
}

void ServerPing::reportMeasured(const std::vector<Server>& servers, const std::vector<PingMs>& results) {
  if (!reportHook_) return;
  PingReport report;
  for (std::size_t i = 0; i < servers.size() && i < results.size(); ++i) {
    if (!results[i]) continue;
    const auto& id = servers[i].id();
    // A repeated id keeps its first place and its last value.
    auto same = std::find_if(report.begin(), report.end(), [&](const auto& e) { return e.first == id; });
    if (same != report.end())
      same->second = *results[i];
    else
      report.emplace_back(id, *results[i]);
  }
  if (report.empty()) return;
  try {
    reportHook_(report);
  } catch (...) {
    // Reporting is best effort and never changes a pick.
  }
}

std::size_t ServerPing::draw(const std::vector<std::int64_t>& amounts, std::int64_t total) {
  auto r = static_cast<std::int64_t>(random_.below(static_cast<std::uint64_t>(total)));
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    r -= amounts[i];
    if (r < 0) return i;
  }
  return amounts.size() - 1;
}

QCoro::Task<std::optional<std::string>> ServerPing::pickFastestServerId(std::vector<Server> servers) {
  if (servers.empty()) co_return std::nullopt;
  const auto results = co_await measureAll(servers);
  reportMeasured(servers, results);
  std::int64_t best = 1'073'741'824;
  std::optional<std::size_t> bestIndex;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    PingMs ms = results[i];
    if (!ms && servers[i].is<WireGuardServer>()) ms = kWireGuardStandInMs;
    if (!ms) continue;
    if (*ms < best) {
      best = *ms;
      bestIndex = i;
    }
  }
  co_return servers[bestIndex.value_or(0)].id();
}

QCoro::Task<std::optional<std::string>> ServerPing::pickPingWeightedServerId(std::vector<Server> servers,
                                                                             ServerWeights weights) {
  if (servers.empty()) co_return std::nullopt;
  const auto results = co_await measureAll(servers);
  reportMeasured(servers, results);

  struct Scored {
    std::size_t index;
    std::int64_t score;
    bool wireGuard;
  };
  std::vector<Scored> scored;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const bool wireGuard = servers[i].is<WireGuardServer>();
    PingMs ms = results[i];
    if (!ms && wireGuard) ms = kWireGuardStandInMs;
    if (!ms) continue;
    scored.push_back({i, score(weightOf(weights, servers[i].id()), *ms), wireGuard});
  }
  if (scored.empty()) co_return pickWeightedServerId(servers, weights);

  if (std::any_of(scored.begin(), scored.end(), [](const Scored& s) { return s.wireGuard; })) {
    std::erase_if(scored, [](const Scored& s) { return !s.wireGuard; });
  }
  std::vector<std::int64_t> amounts;
  std::int64_t total = 0;
  for (const auto& s : scored) {
    amounts.push_back(s.score);
    total += s.score;
  }
  co_return servers[scored[draw(amounts, total)].index].id();
}

std::optional<std::string> ServerPing::pickWeightedServerId(const std::vector<Server>& servers,
                                                            const ServerWeights& weights) {
  if (servers.empty()) return std::nullopt;
  std::vector<std::int64_t> amounts;
  std::int64_t total = 0;
  for (const auto& s : servers) {
    amounts.push_back(weightOf(weights, s.id()));
    total += amounts.back();
  }
  if (total < 1) return servers.front().id();
  return servers[draw(amounts, total)].id();
}

QCoro::Task<void> ServerPing::probeServerPings(std::vector<Server> servers) {
  if (servers.empty()) co_return;
  const auto results = co_await measureAll(servers);
  reportMeasured(servers, results);
}

}  // namespace ql
