// The probes against real SOCKS5 servers on loopback (microsocks with and
// without user/password, dante) and a local HTTP server, cross-checked with
// curl; a scripted SOCKS server covers refusals, truncated replies and
// silence.

#include "app/core/vpn/tunnel_probes.h"

#include "tests/app/core/vpn/socks_peers.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::raw;
using test::ScriptedSocks;
using test::ScriptStep;
using namespace std::chrono_literals;

// Settings with every endpoint on loopback and short limits, so the error
// paths finish quickly.
ProbeSettings loopbackSettings(std::uint16_t checkPort = 9, std::uint16_t telegramPort = 9) {
  // The tests change their own copy of these settings, so a test that needs another port or
  // address list sets that field after this call.
  ProbeSettings s;
  s.checkHost = "127.0.0.1";
  s.checkPort = checkPort;
  // Three separate loopback addresses share one port, so a test can put a listener on some of them
  // and see from the accept counts which ones the probe reached.
  s.telegramAddresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  s.telegramPort = telegramPort;
  s.localConnectLimit = 1000ms;
  // The time bounds asserted further down rest on these limits. For example, three addresses that
  // each use up 400 ms take about 1.2 s, well under the 4 s the silent-inbound test allows.
  s.greetingLimit = 400ms;
  s.connectReplyLimit = 400ms;
  s.httpReplyLimit = 400ms;
  s.telegramExchangeLimit = 400ms;
  return s;
}

// Runs the HTTP check to its end through the inbound on the given port. The port goes into a copy,
// so the caller's settings stay as they were and can be reused.
bool alive(const ProbeSettings& s, std::uint16_t port) {
  ProbeSettings own = s;
  own.mainPort = port;
  return test::waitFor(probeTunnelAlive(own));
}

// The status curl gets through the SOCKS server for the same check.
std::string curlStatus(std::uint16_t socksPort, std::uint16_t httpPort) {
  QProcess curl;
  // The body goes to /dev/null and -w prints just the status code, so standard output holds the
  // digits and nothing else. curl gives up after 10 s, before the 15 s wait below runs out.
  curl.start("curl",
             {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10", "--socks5-hostname",
              QString("127.0.0.1:%1").arg(socksPort), QString("http://127.0.0.1:%1/generate_204").arg(httpPort)});
  // The HTTP server answers on this thread's event loop, so keep it running.
  test::spinUntil([&] { return curl.state() == QProcess::NotRunning; }, 15000);
  // If curl could not be started, this is empty and the comparison with a three-digit status
  // fails.
  return curl.readAllStandardOutput().toStdString();
}

// ---- real SOCKS servers ----

struct RealPeerCase {
  // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
  // letters, digits and underscores.
  const char* name;
  bool dante;
  // Must begin with "HTTP/1.1 " and a three-digit code, because the test cuts the code out by
  // position.
  QByteArray statusLine;
  bool expected;
};

class RealPeerProbe : public ::testing::TestWithParam<RealPeerCase> {};

// Sends the same request through the same SOCKS server twice, once with the probe and once with
// curl. curl's result shows that the server and the proxy really delivered the status, so an
// expected false comes from the status and not from a broken setup.
TEST_P(RealPeerProbe, HttpCheckAgreesWithCurl) {
  const RealPeerCase& c = GetParam();
  auto http = test::httpServer(c.statusLine);
  ASSERT_TRUE(http->ok());
  std::unique_ptr<test::SocksProcess> micro;
  std::unique_ptr<test::Dante> dante;
  std::uint16_t socks = 0;
  if (c.dante) {
    dante = std::make_unique<test::Dante>();
    socks = dante->port();
  } else {
    micro = test::startMicrosocks();
    socks = micro->port();
  }
  // The port stays 0 when no start attempt led to a server that accepts connections.
  ASSERT_NE(socks, 0) << "the SOCKS server did not start";

  EXPECT_EQ(alive(loopbackSettings(http->port()), socks), c.expected);
  // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 204 No Content" the three characters
  // from index 9 are "204".
  EXPECT_EQ(curlStatus(socks, http->port()), c.statusLine.mid(9, 3).toStdString());
  // One connection comes from the probe and one from curl. With fewer, an expected false could
  // have come about without the probe reaching the HTTP server.
  EXPECT_GE(http->accepted(), 2);
}

INSTANTIATE_TEST_SUITE_P(Peers, RealPeerProbe,
                         ::testing::Values(RealPeerCase{"microsocks_204", false, "HTTP/1.1 204 No Content", true},
                                           RealPeerCase{"microsocks_200", false, "HTTP/1.1 200 OK", false},
                                           RealPeerCase{"dante_204", true, "HTTP/1.1 204 No Content", true},
                                           RealPeerCase{"dante_200", true, "HTTP/1.1 200 OK", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TunnelProbes, NothingListeningCountsAsHealthyTunnelButNotAsWorkingAlternative) {
  ProbeSettings s = loopbackSettings();
  s.mainPort = static_cast<std::uint16_t>(test::freeLoopbackPort());
  // A candidate's port is the base plus its index, so candidate 0 meets the same closed port as
  // the main inbound. The same refusal must then give true for the two tunnel checks and false for
  // the alternative.
  s.altBasePort = s.mainPort;
  EXPECT_TRUE(test::waitFor(probeTunnelAlive(s)));
  EXPECT_TRUE(test::waitFor(probeTelegramViaTunnel(s)));
  EXPECT_FALSE(test::waitFor(probeAltCandidateWorks(0, s)));
}

// Telegram targets are listeners on 127.0.0.x sharing one port; an address
// where nothing listens is refused by the SOCKS server.
struct TelegramCase {
  const char* name;
  // Indexed like acceptedPerAddress; both need one entry for each address.
  std::vector<bool> listening;  // per address 127.0.0.2, .3, .4
  bool authServer;
  // What the probe is given as its password. The server that wants credentials is started with
  // "tulip", so another value here must be rejected; the server without credentials works whatever
  // this holds.
  std::string password;
  bool expected;
  // Connections expected on each address. Entries for addresses without a listener are not
  // checked.
  std::vector<int> acceptedPerAddress;
};

class TelegramProbe : public ::testing::TestWithParam<TelegramCase> {};

TEST_P(TelegramProbe, ThroughMicrosocks) {
  const TelegramCase& c = GetParam();
  // The port is chosen on the first address that listens (or any free one).
  std::uint16_t port = static_cast<std::uint16_t>(test::freeLoopbackPort());
  std::vector<std::unique_ptr<test::Listener>> targets;
  for (std::size_t i = 0; i < c.listening.size(); ++i) {
    if (!c.listening[i]) {
      // The empty slot keeps the index in step with the address, which the loop over the counts
      // below relies on.
      targets.push_back(nullptr);
      continue;
    }
    targets.push_back(std::make_unique<test::Listener>(QString("127.0.0.%1").arg(i + 2), port));
    ASSERT_TRUE(targets.back()->ok());
  }
  auto socks = c.authServer ? test::startMicrosocks("quilvpn", "tulip") : test::startMicrosocks();
  ASSERT_NE(socks->port(), 0);
  ProbeSettings s = loopbackSettings(9, port);
  s.socksPassword = c.password;
  EXPECT_EQ(test::waitFor(probeTelegramViaTunnel(s, socks->port())), c.expected);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i]) continue;
    // The SOCKS server's connect can succeed before this thread's event loop has handed the
    // connection to the listener, so the count may lag behind the probe's result. An expected 0 is
    // met at once and adds no delay.
    test::spinUntil([&] { return targets[i]->accepted() >= c.acceptedPerAddress[i]; }, 2000);
    EXPECT_EQ(targets[i]->accepted(), c.acceptedPerAddress[i]) << "address " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TelegramProbe,
                         ::testing::Values(
                             TelegramCase{
                                 "first_blocked_second_reached", {false, true, true}, false, "tulip", true, {0, 1, 0}},
                             TelegramCase{"all_blocked", {false, false, false}, false, "tulip", false, {0, 0, 0}},
                             TelegramCase{"with_credentials", {true, false, false}, true, "tulip", true, {1, 0, 0}},
                             TelegramCase{"wrong_password", {true, true, true}, true, "nope", false, {0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The HTTP check offers just the method without authentication, so a server that demands a
// password ends the exchange before any CONNECT. That is why the HTTP server must see no
// connection, even though it would have answered 204.
TEST(TunnelProbes, HttpCheckRefusesAnInboundThatWantsCredentials) {
  auto http = test::httpServer("HTTP/1.1 204 No Content");
  auto socks = test::startMicrosocks("quilvpn", "tulip");
  ASSERT_NE(socks->port(), 0);
  EXPECT_FALSE(alive(loopbackSettings(http->port()), socks->port()));
  EXPECT_EQ(http->accepted(), 0);
}

TEST(TunnelProbes, AlternativeCandidateNeedsBothChecks) {
  auto http = test::httpServer("HTTP/1.1 204 No Content");
  const std::uint16_t port = static_cast<std::uint16_t>(test::freeLoopbackPort());
  test::Listener telegram("127.0.0.3", port);
  ASSERT_TRUE(telegram.ok());
  auto socks = test::startMicrosocks();
  ASSERT_NE(socks->port(), 0);
  ProbeSettings s = loopbackSettings(http->port(), port);
  // Shifts the base so that base + 2 is the SOCKS server's port; candidate 2 below then lands on
  // it.
  s.altBasePort = static_cast<std::uint16_t>(socks->port() - 2);
  EXPECT_TRUE(test::waitFor(probeAltCandidateWorks(2, s)));

  // The HTTP side still answers 204, so the Telegram check alone turns the result to false.
  s.telegramAddresses = {"127.0.0.2"};  // nothing listens there
  EXPECT_FALSE(test::waitFor(probeAltCandidateWorks(2, s)));
}

// ---- scripted SOCKS server: the error paths ----

const QByteArray kIpv4Reply = raw({5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90});
const QByteArray kStatus204 = "HTTP/1.1 204 No Content\r\n\r\n";
// The greeting the HTTP check sends, and the CONNECT for "127.0.0.1" port 80.
constexpr int kGreeting = 3;
constexpr int kConnect = 7 + 9;

struct ScriptCase {
  const char* name;
  // Runs from its first step for each connection. A step expecting 0 bytes follows the previous
  // one without waiting, which is how a reply is cut short by a close; as the first step it acts
  // as soon as the client connects.
  std::vector<ScriptStep> script;
  bool expected;
};

class ScriptedHttpCheck : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedHttpCheck, Outcome) {
  ScriptedSocks socks(GetParam().script);
  // Port 80 appears only inside the CONNECT request. The scripted server opens no onward
  // connection, so nothing needs to listen there.
  ProbeSettings s = loopbackSettings(80);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(alive(s, socks.port()), GetParam().expected);
  // Every wait is bounded: with 400 ms limits nothing takes seconds.
  EXPECT_LT(clock.elapsed(), 3000);
}

// The ok cases differ in the length of the bound address: 10 reply bytes for IPv4, 11 for the
// four-letter name, 22 for IPv6. The probe must get past each before reading the status. In
// silent_in_bound_address the reply announces a 200-byte name, sends one byte and keeps the
// connection open, so only the time limit can end the wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedHttpCheck,
    ::testing::Values(
        ScriptCase{"ok_ipv4_bound",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, kIpv4Reply},
                    {1, ScriptStep::Answer, kStatus204}},
                   true},
        ScriptCase{"ok_domain_bound",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, raw({5, 0, 0, 3, 4}) + "host" + raw({0, 80})},
                    {1, ScriptStep::Answer, kStatus204}},
                   true},
        ScriptCase{"ok_ipv6_bound",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, raw({5, 0, 0, 4}) + QByteArray(16, '\0') + raw({0, 80})},
                    {1, ScriptStep::Answer, kStatus204}},
                   true},
        ScriptCase{"wants_credentials", {{kGreeting, ScriptStep::Answer, raw({5, 2})}}, false},
        ScriptCase{"connect_refused",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, raw({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
                   false},
        ScriptCase{"status_200",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, kIpv4Reply},
                    {1, ScriptStep::Answer, "HTTP/1.1 200 OK\r\n\r\n"}},
                   false},
        ScriptCase{"closes_at_once", {{0, ScriptStep::Close, {}}}, false},
        ScriptCase{
            "truncated_greeting", {{kGreeting, ScriptStep::Answer, raw({5})}, {0, ScriptStep::Close, {}}}, false},
        ScriptCase{"truncated_reply",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, raw({5, 0, 0})},
                    {0, ScriptStep::Close, {}}},
                   false},
        ScriptCase{"truncated_status",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, kIpv4Reply},
                    {1, ScriptStep::Answer, "HTTP/1.1 2"},
                    {0, ScriptStep::Close, {}}},
                   false},
        ScriptCase{"silent_greeting", {{kGreeting, ScriptStep::Silence, {}}}, false},
        ScriptCase{"silent_in_bound_address",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, raw({5, 0, 0, 3, 200, 'x'})},
                    {0, ScriptStep::Silence, {}}},
                   false},
        ScriptCase{"silent_after_request",
                   {{kGreeting, ScriptStep::Answer, raw({5, 0})},
                    {kConnect, ScriptStep::Answer, kIpv4Reply},
                    {1, ScriptStep::Silence, {}}},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TunnelProbes, HttpCheckSendsTheExpectedBytes) {
  ScriptedSocks socks({{kGreeting, ScriptStep::Answer, raw({5, 0})},
                       {kConnect, ScriptStep::Answer, kIpv4Reply},
                       {1, ScriptStep::Answer, kStatus204}});
  ASSERT_TRUE(alive(loopbackSettings(80), socks.port()));
  const QByteArray expected = raw({5, 1, 0}) + raw({5, 1, 0, 3, 9}) + "127.0.0.1" + raw({0, 80}) +
                              "GET /generate_204 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                              "User-Agent: quilvpn-probe\r\n\r\n";
  // The script answers after the first byte of the request, so the probe can finish before the
  // server has read the rest. Bytes arriving after the last step are still recorded.
  EXPECT_TRUE(test::spinUntil([&] { return socks.received().size() >= expected.size(); }, 1000));
  EXPECT_EQ(socks.received(), expected);
}

TEST(TunnelProbes, TelegramExchangeSendsCredentialsAndConnect) {
  // Greeting (4), credentials (1 + 1 + 7 + 1 + 5), CONNECT to IPv4 (10).
  ScriptedSocks socks({{4, ScriptStep::Answer, raw({5, 2})},
                       {15, ScriptStep::Answer, raw({1, 0})},
                       {10, ScriptStep::Answer, kIpv4Reply}});
  // Port 443 is 1 * 256 + 187, which gives the closing bytes 1, 187 of the CONNECT below.
  ProbeSettings s = loopbackSettings(9, 443);
  EXPECT_TRUE(test::waitFor(probeTelegramViaTunnel(s, socks.port())));
  // A successful CONNECT reply is enough: the script sends nothing after it, and the remaining
  // addresses are not tried.
  EXPECT_EQ(socks.accepted(), 1);
  const QByteArray expected =
      raw({5, 2, 0, 2}) + raw({1, 7}) + "quilvpn" + raw({5}) + "tulip" + raw({5, 1, 0, 1, 127, 0, 0, 2, 1, 187});
  EXPECT_TRUE(test::spinUntil([&] { return socks.received().size() >= expected.size(); }, 1000));
  EXPECT_EQ(socks.received(), expected);
}

TEST(TunnelProbes, TelegramTriesEveryAddressWhenTheInboundStaysSilent) {
  ScriptedSocks socks({{4, ScriptStep::Silence, {}}});
  ProbeSettings s = loopbackSettings();
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(test::waitFor(probeTelegramViaTunnel(s, socks.port())));
  // Each address gets a connection of its own, and the script stays silent on all three.
  EXPECT_EQ(socks.accepted(), 3);
  EXPECT_LT(clock.elapsed(), 4000);
}

TEST(TunnelProbes, TelegramGivesFalseForMalformedAddressesAndRefusedMethods) {
  // Method 0 accepted, then the address does not parse: no CONNECT is sent.
  ScriptedSocks socks({{4, ScriptStep::Answer, raw({5, 0})}});
  ProbeSettings s = loopbackSettings();
  // One has three parts, the other a part above 255. Each still costs a connection and a greeting,
  // so the server records the four greeting bytes twice and nothing more.
  s.telegramAddresses = {"1.2.3", "1.2.3.400"};
  EXPECT_FALSE(test::waitFor(probeTelegramViaTunnel(s, socks.port())));
  EXPECT_EQ(socks.received(), raw({5, 2, 0, 2}) + raw({5, 2, 0, 2}));

  // In SOCKS5 the method 0xff means that none of the offered methods is acceptable.
  ScriptedSocks refusing({{4, ScriptStep::Answer, raw({5, 0xff})}});
  s.telegramAddresses = {"127.0.0.2"};
  EXPECT_FALSE(test::waitFor(probeTelegramViaTunnel(s, refusing.port())));
}

}  // namespace
}  // namespace ql
