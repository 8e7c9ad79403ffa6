/*
 * Checks the rules that decide which direct endpoints named by a server a client may use. Parsing
 * turns a header into a short clean list, the host check accepts private, link-local and loopback
 * IPv4 addresses in strict notation, and a last filter removes endpoints that would lead a remote
 * server's client back to its own machine. The tests are tables over pure functions and share no
 * state.
 */
#include "app/core/webdav/direct_endpoints.h"

#include "tests/app/core/webdav/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(DirectEndpoints, ParseTable) {
  struct Case {
    const char* what;
    std::optional<QString> header;
    QStringList expected;
  };
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("10.0.0.%1:80").arg(i);
  const std::vector<Case> cases = {
      {"absent", std::nullopt, {}},
      {"blank", QStringLiteral("  "), {}},
      {"public and repeated endpoints are dropped, tunnel marker kept",
       QStringLiteral(" 192.168.1.5:8080 , t:10.8.0.2:8080 ,8.8.8.8:53, 192.168.1.5:8080 "),
       {"192.168.1.5:8080", "t:10.8.0.2:8080"}},
      {"first eight of twelve", twelve.join(QLatin1Char(',')), twelve.mid(0, 8)},
      {"ports out of range, missing or not numbers",
       QStringLiteral("10.0.0.1:0,10.0.0.1:65536,10.0.0.1:,10.0.0.1:http,10.0.0.1,:80,10.0.0.1:65535"),
       {"10.0.0.1:65535"}},
      {"t: with blanks after the marker; host names and IPv6 refused",
       QStringLiteral("t: 172.16.0.1:9,localhost:80,[fe80::1]:80,fe80::1:80"),
       {"t:172.16.0.1:9"}},
      {"port read as a number is written back in decimal", QStringLiteral("10.1.2.3:080"), {"10.1.2.3:80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseDirectEndpoints(c.header), c.expected);
  }
}

TEST(DirectEndpoints, ReachableHostTable) {
  struct Case {
    const char* host;
    bool reachable;
  };
  // The 172 block runs from 16 to 31, so 15 and 32 lie just outside. "01", "+1" and "-1" are
  // refused because each part must be plain decimal digits without a leading zero.
  for (const Case& c : std::vector<Case>{
           {"172.31.255.1", true},  {"169.254.0.9", true}, {"10.0.0.0", true},    {"192.168.255.255", true},
           {"127.0.0.1", true},     {"172.16.0.1", true},  {"172.32.0.1", false}, {"172.15.0.1", false},
           {"192.168.01.1", false}, {"localhost", false},  {"8.8.8.8", false},    {"10.0.0", false},
           {"10.0.0.1.5", false},   {"10.0.0.256", false}, {"10.0.0.-1", false},  {"10.0.0.+1", false},
           {"::1", false},          {"", false},           {"10..0.1", false},    {"169.253.0.1", false}}) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isDirectReachableHost(QString::fromLatin1(c.host)), c.reachable);
  }
}

TEST(DirectEndpoints, RemoteServersCannotPointAtThisMachine) {
  // The machine's addresses are passed in, so the result does not depend on where the test runs.
  const QList<QHostAddress> local = {QHostAddress("127.0.0.1"), QHostAddress("192.168.1.20"),
                                     QHostAddress("169.254.7.7")};
  const QStringList advertised = {"127.0.0.1:22",     "t:127.0.0.53:53",   "169.254.7.7:631",
                                  "169.254.9.9:8080", "192.168.1.20:8080", "10.8.0.2:8080"};
  struct Case {
    const char* server;
    QStringList expected;
  };
  for (const Case& c :
       std::vector<Case>{// A remote peer: no loopback, none of our own link-local addresses.
                         {"192.168.1.5", {"169.254.9.9:8080", "192.168.1.20:8080", "10.8.0.2:8080"}},
                         {"relay.example.net", {"169.254.9.9:8080", "192.168.1.20:8080", "10.8.0.2:8080"}},
                         // A server on this machine's loopback may name loopback endpoints.
                         {"127.0.0.1", advertised},
                         {"localhost", advertised},
                         {"[::1]", advertised}}) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(followableDirectEndpoints(advertised, QString::fromLatin1(c.server), local), c.expected);
  }
}

}  // namespace
}  // namespace ql
