// Pings 200 loopback listeners at once through the application's ping and
// compares the whole with its physical floor: the slowest single connect,
// measured alone in the same run with a plain blocking connect.
//
// Most listeners answer at once; every tenth has a full accept queue that
// frees half a second in, so its connect completes at the client's SYN
// retransmission, about a second later. Measured one after the other, the
// set would take about twenty of those seconds; concurrently it should take
// about one, so the ratio printed is close to 1 when the ping runs its
// measurements side by side and the bound on open sockets costs nothing.

#include "app/core/vpn/server_ping.h"
#include "bench/bench_util.h"
#include "tests/support/loopback_endpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ql::test::LoopbackEndpoint;

constexpr int kListeners = 200;
constexpr int kSlowEvery = 10;

// One blocking connect to 127.0.0.1:port, in milliseconds; -1 on failure.
double rawConnectMs(std::int64_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  QElapsedTimer t;
  t.start();
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  ::close(fd);
  return rc == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  // The floor: the slowest kind of connect, alone.
  double floorMs = 0;
  {
    LoopbackEndpoint fast(LoopbackEndpoint::Kind::Listening);
    LoopbackEndpoint slow(LoopbackEndpoint::Kind::Backlogged);
    if (!fast.ok() || !slow.ok()) {
      std::fprintf(stderr, "ping_bench: cannot open loopback listeners\n");
      return 1;
    }
    slow.releaseAfter(500ms);
    const double s = rawConnectMs(slow.port());
    const double f = rawConnectMs(fast.port());
    if (s < 0 || f < 0) {
      std::fprintf(stderr, "ping_bench: a single connect failed\n");
      return 1;
    }
    floorMs = std::max(s, f);
  }

  std::vector<std::unique_ptr<LoopbackEndpoint>> endpoints;
  std::vector<ql::Server> servers;
  for (int i = 0; i < kListeners; ++i) {
    const bool slow = i % kSlowEvery == kSlowEvery - 1;
    endpoints.push_back(std::make_unique<LoopbackEndpoint>(slow ? LoopbackEndpoint::Kind::Backlogged
                                                                : LoopbackEndpoint::Kind::Listening));
    if (!endpoints.back()->ok()) {
      std::fprintf(stderr, "ping_bench: cannot open loopback listener %d\n", i);
      return 1;
    }
    const auto id = "s" + std::to_string(i);
    servers.push_back(ql::Server::vless(
        {.id = id, .name = id, .address = "127.0.0.1", .port = endpoints.back()->port(), .uuid = "u"}));
  }

  ql::TcpPingMeasurer measurer;
  ql::SeededRandom random(1);
  ql::ServerPing ping(measurer, random);
  ql::PingReport report;
  ping.setPingReportHook([&](const ql::PingReport& r) { report = r; });

  QElapsedTimer total;
  total.start();
  for (int i = 0; i < kListeners; ++i) {
    if (i % kSlowEvery == kSlowEvery - 1) endpoints[i]->releaseAfter(500ms);
  }
  ql::bench::wait(ping.probeServerPings(servers));
  const double totalMs = static_cast<double>(total.nsecsElapsed()) / 1e6;

  double summedMs = 0;
  std::int64_t slowest = 0;
  for (const auto& [id, ms] : report) {
    summedMs += static_cast<double>(ms);
    slowest = std::max(slowest, ms);
  }
  std::printf("ping: %d loopback listeners (%d answering after a SYN retransmission), at most %d sockets open\n",
              kListeners, kListeners / kSlowEvery, measurer.options().maxOpenSockets);
  std::printf("ping: measured %zu of %d; slowest measurement %lld ms; all measurements add up to %.0f ms\n",
              report.size(), kListeners, static_cast<long long>(slowest), summedMs);
  std::printf("ping: all at once %.1f ms, slowest single connect alone %.1f ms (the floor)\n", totalMs, floorMs);
  std::printf("ping: ratio total/floor = %.2f\n", totalMs / floorMs);
  return report.size() == static_cast<std::size_t>(kListeners) ? 0 : 1;
}
