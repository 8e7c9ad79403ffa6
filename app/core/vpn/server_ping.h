#pragma once

// TCP ping of servers and the three ways of picking one server from a list:
// the fastest, a draw weighted by service weight and speed, and a draw
// weighted by service weight alone. Every set of measurements also goes to a
// settable report hook (the home screen points it at the account service).

#include "app/core/models/server.h"
#include "app/core/state/async_semaphore.h"
#include "app/core/util/random_source.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql {

// Milliseconds of one measurement; none when the connection failed or took
// longer than the limit.
using PingMs = std::optional<std::int64_t>;
// Server id to service weight; a server without an entry weighs 1.
using ServerWeights = std::map<std::string, std::int64_t>;
// Server id to measured milliseconds: each id once, in the order the ids were
// first measured.
using PingReport = std::vector<std::pair<std::string, std::int64_t>>;
using PingReportHook = std::function<void(const PingReport&)>;

// Measures how long opening a TCP connection to (host, port) takes.
class PingMeasurer {
 public:
  virtual ~PingMeasurer() = default;
  virtual QCoro::Task<PingMs> measure(std::string host, std::int64_t port) = 0;
};

// The real measurement: a stopwatch around a TCP connect (the host name
// lookup included) with a time limit; the connection is closed at once. Any
// failure (lookup, refusal, the limit, a port outside 1..65535) gives none;
// nothing is retried. A bracketed IPv6 literal is connected to without its
// brackets, and never through a proxy.
//
// Measurements run concurrently on the event loop, at most `maxOpenSockets`
// at a time; the others wait for a free socket before their stopwatch starts,
// so waiting never counts as delay. The object must outlive the measurements
// it started.
class TcpPingMeasurer final : public PingMeasurer {
 public:
  struct Options {
    std::chrono::milliseconds limit{3000};
    int maxOpenSockets = 64;
  };

  TcpPingMeasurer() : TcpPingMeasurer(Options{}) {}
  explicit TcpPingMeasurer(Options options);

  QCoro::Task<PingMs> measure(std::string host, std::int64_t port) override;

  const Options& options() const { return options_; }
  // Sockets open right now and measurements waiting for one.
  int openSockets() const { return options_.maxOpenSockets - sockets_.available(); }
  int waiting() const { return sockets_.waiting(); }

 private:
  Options options_;
  AsyncSemaphore sockets_;
};

// The pickers over one measurer and one random source. One object serves the
// application; it holds the report hook. It must outlive the tasks it started.
class ServerPing {
 public:
  // A WireGuard server speaks UDP only, so a TCP connect to it usually fails
  // even when it is up; the pickers count such a failure as this many
  // milliseconds.
  static constexpr std::int64_t kWireGuardStandInMs = 40;

  ServerPing(PingMeasurer& measurer, RandomSource& random) : measurer_(measurer), random_(random) {}

  // pingReportHook: receives every set of measurements. Unset at first; the
  // hook's own work is not awaited and anything it throws is ignored.
  void setPingReportHook(PingReportHook hook) { reportHook_ = std::move(hook); }
  bool hasPingReportHook() const { return static_cast<bool>(reportHook_); }

  // Measures every server at once and returns the fastest (ties keep the
  // earlier); a WireGuard server without a measurement counts as 40 ms, any
  // other is skipped. The first server when none has a time; none for an
  // empty list.
  QCoro::Task<std::optional<std::string>> pickFastestServerId(std::vector<Server> servers);

  // Measures every server at once and draws one with probability
  // proportional to its score: weight x 1000 / (ms + 60), fraction dropped,
  // at least 1 (WireGuard without a measurement: 40 ms; any other server
  // without one is dropped). When any scored server is a WireGuard server
  // only the WireGuard servers are drawn from. When nothing was scored, the
  // weight-only draw decides.
  QCoro::Task<std::optional<std::string>> pickPingWeightedServerId(std::vector<Server> servers, ServerWeights weights);

  // Draws by weight alone; the first server when the weights sum to less
  // than 1; none for an empty list.
  std::optional<std::string> pickWeightedServerId(const std::vector<Server>& servers, const ServerWeights& weights);

  // Measures every server at once and reports the measured ones; no
  // stand-in time for WireGuard servers.
  QCoro::Task<void> probeServerPings(std::vector<Server> servers);

  // The score of one server as the ping-weighted draw uses it.
  static std::int64_t score(std::int64_t weight, std::int64_t ms);

 private:
  QCoro::Task<std::vector<PingMs>> measureAll(std::vector<Server> servers);
  // Hands the measured servers, in list order, to the hook.
  void reportMeasured(const std::vector<Server>& servers, const std::vector<PingMs>& results);
  // Draws an index with probability proportional to `amounts`, walking them
  // in order; the last index when the walk ends without one. `total` is their
  // sum and must be positive.
  std::size_t draw(const std::vector<std::int64_t>& amounts, std::int64_t total);

  PingMeasurer& measurer_;
  RandomSource& random_;
  PingReportHook reportHook_;
};

// A weight as the draws use it: the map's entry or 1, kept within a range
// whose sums cannot overflow.
std::int64_t weightOf(const ServerWeights& weights, const std::string& id);

}  // namespace ql
