// The real measurement against loopback endpoints: listening, refusing, and
// listeners whose full accept queue delays or blocks the connect.
#include "app/core/vpn/server_ping.h"
#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loopback_endpoint.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace ql {
namespace {

using namespace std::chrono_literals;
using test::LoopbackEndpoint;
using test::ScriptedRandom;
using test::vless;
using test::waitFor;
using test::wireGuard;
using Kind = LoopbackEndpoint::Kind;

TEST(TcpPing, MeasuresAListenerAndFailsARefusalWithoutWaitingForTheLimit) {
  LoopbackEndpoint live(Kind::Listening), refusing(Kind::Refusing);
  ASSERT_TRUE(live.ok() && refusing.ok());
  // A limit far beyond any loopback connect: a refusal must end the
  // measurement itself.
  TcpPingMeasurer measurer({.limit = 60s, .maxOpenSockets = 8});
  const PingMs ms = waitFor(measurer.measure("127.0.0.1", live.port()));
  ASSERT_TRUE(ms.has_value());
  EXPECT_GE(*ms, 0);
  EXPECT_LT(*ms, 60'000);

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(waitFor(measurer.measure("127.0.0.1", refusing.port())), std::nullopt);
  EXPECT_LT(clock.elapsed(), 30'000);
  EXPECT_EQ(measurer.openSockets(), 0);
}

TEST(TcpPing, HostNamesBracketedIpv6AndBadPorts) {
  LoopbackEndpoint live(Kind::Listening);
  ASSERT_TRUE(live.ok());
  TcpPingMeasurer measurer;
  // The lookup of a name is part of the measurement.
  EXPECT_TRUE(waitFor(measurer.measure("localhost", live.port())).has_value());
  // A port beyond 16 bits must not wrap round onto the listener's port.
  EXPECT_EQ(waitFor(measurer.measure("127.0.0.1", live.port() + 65536)), std::nullopt);
  EXPECT_EQ(waitFor(measurer.measure("127.0.0.1", 0)), std::nullopt);
  EXPECT_EQ(waitFor(measurer.measure("127.0.0.1", -1)), std::nullopt);
  EXPECT_EQ(waitFor(measurer.measure("", live.port())), std::nullopt);

  LoopbackEndpoint live6(Kind::Listening, /*ipv6=*/true);
  if (!live6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(waitFor(measurer.measure("[::1]", live6.port())).has_value());
  EXPECT_TRUE(waitFor(measurer.measure("::1", live6.port())).has_value());
}

TEST(TcpPing, AConnectThatNeverCompletesEndsAtTheThreeSecondLimit) {
  LoopbackEndpoint blocked(Kind::Backlogged);
  ASSERT_TRUE(blocked.ok());
  TcpPingMeasurer measurer;  // the product's limit
  ASSERT_EQ(measurer.options().limit, 3000ms);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(waitFor(measurer.measure("127.0.0.1", blocked.port())), std::nullopt);
  const auto took = clock.elapsed();
  EXPECT_GE(took, 2990);
  EXPECT_LT(took, 20'000);  // ended by the limit, not by anything later
  EXPECT_EQ(measurer.openSockets(), 0);
}

TEST(TcpPing, PickersFollowTheMeasuredOrder) {
  // slow: its queue frees after 100 ms, so its connect completes at the
  // client's SYN retransmission, about a second in; fast answers at once;
  // refused fails; the WireGuard server's port refuses too.
  LoopbackEndpoint slow(Kind::Backlogged), fast(Kind::Listening), refused(Kind::Refusing), wgPort(Kind::Refusing);
  ASSERT_TRUE(slow.ok() && fast.ok() && refused.ok() && wgPort.ok());
  slow.releaseAfter(100ms);
  TcpPingMeasurer measurer;
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  std::vector<PingReport> reports;
  ping.setPingReportHook([&](const PingReport& r) { reports.push_back(r); });

  const std::vector<Server> servers{vless("slow", "127.0.0.1", slow.port()),
                                    vless("refused", "127.0.0.1", refused.port()),
                                    vless("fast", "127.0.0.1", fast.port())};
  EXPECT_EQ(waitFor(ping.pickFastestServerId(servers)), "fast");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].size(), 2u);
  EXPECT_EQ(reports[0][0].first, "slow");
  EXPECT_EQ(reports[0][1].first, "fast");
  EXPECT_GT(reports[0][0].second, reports[0][1].second);
  EXPECT_GE(reports[0][0].second, 100);  // not before the queue freed

  // A WireGuard server whose TCP connect fails counts as 40 ms and beats
  // the loopback listener only when that is slower; here it is not.
  EXPECT_EQ(waitFor(ping.pickFastestServerId(
                {wireGuard("wg", "127.0.0.1", wgPort.port()), vless("fast", "127.0.0.1", fast.port())})),
            "fast");
  // With only failing and slow servers the stand-in wins.
  LoopbackEndpoint slow2(Kind::Backlogged);
  ASSERT_TRUE(slow2.ok());
  slow2.releaseAfter(100ms);
  EXPECT_EQ(waitFor(ping.pickFastestServerId(
                {vless("slow2", "127.0.0.1", slow2.port()), wireGuard("wg", "127.0.0.1", wgPort.port())})),
            "wg");
}

TEST(TcpPing, OpenSocketsAreBoundedAndWaitingIsNotCountedAsDelay) {
  // Two slow listeners take both sockets for about a second; two fast ones
  // wait for them. Their own stopwatches start only when they get a socket.
  LoopbackEndpoint slowA(Kind::Backlogged), slowB(Kind::Backlogged), fastA(Kind::Listening), fastB(Kind::Listening);
  ASSERT_TRUE(slowA.ok() && slowB.ok() && fastA.ok() && fastB.ok());
  slowA.releaseAfter(100ms);
  slowB.releaseAfter(100ms);
  TcpPingMeasurer measurer({.limit = 3000ms, .maxOpenSockets = 2});
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  PingReport report;
  ping.setPingReportHook([&](const PingReport& r) { report = r; });

  int mostOpen = 0, mostWaiting = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    mostOpen = std::max(mostOpen, measurer.openSockets());
    mostWaiting = std::max(mostWaiting, measurer.waiting());
  });
  watch.start(5);
  waitFor(
      ping.probeServerPings({vless("slowA", "127.0.0.1", slowA.port()), vless("slowB", "127.0.0.1", slowB.port()),
                             vless("fastA", "127.0.0.1", fastA.port()), vless("fastB", "127.0.0.1", fastB.port())}));
  watch.stop();
  EXPECT_EQ(mostOpen, 2);
  EXPECT_EQ(mostWaiting, 2);
  ASSERT_EQ(report.size(), 4u);
  const std::int64_t slowest = std::min(report[0].second, report[1].second);
  EXPECT_GE(slowest, 100);
  // The fast ones waited as long as the slow ones took, yet measured far less.
  EXPECT_LT(report[2].second, slowest);
  EXPECT_LT(report[3].second, slowest);
  EXPECT_EQ(measurer.openSockets(), 0);
}

}  // namespace
}  // namespace ql
