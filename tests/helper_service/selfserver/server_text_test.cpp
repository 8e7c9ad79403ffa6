// Reading what the self-hosted servers are given: key tool output, start
// requests, network prefixes, and the port tests.
#include "helper_service/selfserver/firewall_backend.h"
#include "helper_service/selfserver/server_commands.h"
#include "helper_service/selfserver/server_process_base.h"
#include "tests/helper_service/selfserver/selfserver_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::helper {
namespace {

// Feeds literal texts to ParseKeyLines and ParseServerStartRequest and compares the parsed fields,
// then runs IsTcpPortFree and IsUdpPortFree against real loopback sockets. The parser tests are
// table driven: each row holds an input and the expected fields, and SCOPED_TRACE puts the row's
// name or value into a failure message. The port tests hold a port, expect it to be busy, release
// it and probe again. No engine is started, and the tests share no state, so they can run in any
// order.
struct KeyCase {
  const char* name;
  std::string output;
  // When true, the public label must be exactly "publickey" once blanks and case are ignored; when
  // false, it may sit inside a longer label. "Password (PublicKey): BBB" therefore gives BBB with
  // false and nothing with true. The private label has to match whole even with false.
  bool exactPublic;
  bool ok;
  std::string priv, pub;
};

TEST(ParseKeyLines, ReadsLabelsAsTheEnginesPrintThem) {
  const KeyCase cases[] = {
      {"xray two-word labels", "Private key: AAA\nPublic key: BBB\n", false, true, "AAA", "BBB"},
      {"any case, blanks and tabs inside the label", "PRIVATE\tKEY :AAA\n pub lic KEY: BBB\n", false, true, "AAA",
       "BBB"},
      {"no blank after the colon, CR LF line ends", "PrivateKey:AAA\r\nPublicKey:BBB\r\n", true, true, "AAA", "BBB"},
      {"publickey inside a longer label (xray)", "Private key: AAA\nPassword (PublicKey): BBB\n", false, true, "AAA",
       "BBB"},
      {"publickey inside a longer label (sing-box)", "PrivateKey: AAA\nPassword (PublicKey): BBB\n", true, false, "AAA",
       ""},
      {"a label only beginning with Private", "Private key (base64): AAA\nPublic key: BBB\n", false, false, "", "BBB"},
      {"later lines win", "Private key: A1\nPublic key: B1\nPrivate key: A2\n", false, true, "A2", "B1"},
      {"lines without colon and empty lines are skipped", "\nhello\nPrivate key: AAA\n\nPublic key: BBB", false, true,
       "AAA", "BBB"},
      {"value keeps inner blanks, loses trailing ones", "Private key:\t A A \r\nPublic key: B \n", false, true, "A A",
       "B"},
      {"missing public key", "Private key: AAA\n", false, false, "AAA", ""},
      {"empty value", "Private key: \nPublic key: BBB\n", false, false, "", "BBB"},
      {"nothing at all", "", false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyPair k = ParseKeyLines(c.output, c.exactPublic);
    EXPECT_EQ(k.ok, c.ok);
    // Both halves are compared even when ok is false: a key that was found is still returned
    // beside the missing one, as in the row with only a private key, which expects "AAA" and "".
    EXPECT_EQ(k.privateKey, c.priv);
    EXPECT_EQ(k.publicKey, c.pub);
  }
}

struct RequestCase {
  const char* name;
  std::string message;
  int defaultPort;
  int port;
  std::string config;
};

// Parsing does not judge the port: 0 and -7 come back as they are. The announced count is only an
// upper limit for the blob, so CONFIG=10 before three bytes gives "abc", and a count of zero or
// less gives an empty one. The row with a NUL byte passes its length, 9 + 9 + 5 = 23, because a
// plain literal would end at the NUL.
TEST(ParseServerStartRequest, PortAndConfigurationBlob) {
  const RequestCase cases[] = {
      {"no PORT: the default", "srvstart\nCONFIG=2\n{}", 443, 443, "{}"},
      {"wg default", "wgstart\nCONFIG=2\n{}", 51820, 51820, "{}"},
      {"PORT with digits", "srvstart\nPORT=8443\nCONFIG=2\n{}", 443, 8443, "{}"},
      {"PORT without digits: 0", "srvstart\nPORT=\nCONFIG=2\n{}", 443, 0, "{}"},
      {"PORT with blanks and a sign", "srvstart\nPORT=  -7x\nCONFIG=0\n", 443, -7, ""},
      {"PORT found anywhere, not only at a line start", "srvstart\nXPORT=99\n", 443, 99, ""},
      {"blob shorter than announced", "srvstart\nCONFIG=10\nabc", 443, 443, "abc"},
      {"blob longer than announced", "srvstart\nCONFIG=3\nabcdef", 443, 443, "abc"},
      {"count 0", "srvstart\nCONFIG=0\nabc", 443, 443, ""},
      {"negative count", "srvstart\nCONFIG=-3\nabc", 443, 443, ""},
      {"no line end after the count", "srvstart\nCONFIG=3", 443, 443, ""},
      {"no CONFIG", "srvstart\nPORT=1", 443, 1, ""},
      {"blob bytes kept as they are", std::string("srvstart\nCONFIG=5\na\r\n\0b", 23), 443, 443,
       std::string("a\r\n\0b", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerStartRequest r = ParseServerStartRequest(c.message, c.defaultPort);
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.config, c.config);
  }
}

// Only the exact value "0" turns LAN access off; "00", "false", an empty value and a missing line
// all leave it on.
TEST(ParseServerStartRequest, LanValuesAndLanAccess) {
  struct Case {
    const char* allowLine;  // nullptr: no ALLOWLAN line
    bool allow;
  };
  const Case cases[] = {{"ALLOWLAN=0", false}, {"ALLOWLAN=1", true},  {"ALLOWLAN=false", true},
                        {"ALLOWLAN=", true},   {"ALLOWLAN=00", true}, {nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowLine ? c.allowLine : "(none)");
    std::string msg = "wgstart\nPORT=51000\nLAN=192.168.1.0/24\nWGNET=10.66.0.0/24\n";
    // A null allowLine leaves the whole line out, which is a different input from "ALLOWLAN=" with
    // nothing after it.
    if (c.allowLine) msg += std::string(c.allowLine) + "\n";
    // CONFIG goes last because everything after its line end belongs to the blob.
    msg += "CONFIG=2\n{}";
    const ServerStartRequest r = ParseServerStartRequest(msg, 51820);
    EXPECT_EQ(r.allowLan, c.allow);
    EXPECT_EQ(r.lan, "192.168.1.0/24");
    EXPECT_EQ(r.wgNet, "10.66.0.0/24");
  }
  const ServerStartRequest none = ParseServerStartRequest("wgstart\nCONFIG=2\n{}", 51820);
  EXPECT_EQ(none.lan, "");
  EXPECT_EQ(none.wgNet, "");
}

TEST(PortTests, AHeldPortIsBusyAndAReleasedOneFree) {
  int tcpPort = 0;
  const int tcp = test::ListenLoopback(&tcpPort);
  EXPECT_FALSE(IsTcpPortFree(tcpPort));
  // No connection was ever accepted here, so closing the listener leaves nothing behind on the
  // port.
  close(tcp);
  EXPECT_TRUE(IsTcpPortFree(tcpPort));

  int udpPort = 0;
  const int udp = test::BindUdpLoopback(&udpPort);
  EXPECT_FALSE(IsUdpPortFree(udpPort));
  close(udp);
  EXPECT_TRUE(IsUdpPortFree(udpPort));
}

// Cut to 16 bits, 65536 + 443 would become 443, while 65536 and 1 << 30 would become 0, which bind
// takes as a request for any port and so would look free.
TEST(PortTests, PortsOutsideTheRangeAreNeverFree) {
  // 65536 + p would otherwise test port p.
  for (int port : {-1, 65536, 65536 + 443, 1 << 30}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(IsTcpPortFree(port));
    EXPECT_FALSE(IsUdpPortFree(port));
  }
}

}  // namespace
}  // namespace ql::helper

namespace ql::helper {
namespace {

// A server that has just ended leaves its accepted connections in TIME_WAIT
// on its port; a restart on that port must not be refused for it. Servers
// listen with SO_REUSEADDR (xray does), which the connections inherit.
TEST(PortTests, ConnectionsInTimeWaitDoNotMakeATcpPortBusy) {
  int port = 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Has to be set before accept, since the accepted socket takes the option from the listener.
  // Linux lets a new socket bind over a TIME_WAIT one only if both had it set.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero, so the kernel picks the port; getsockname below reads it back.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t addrLen = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &addrLen);
  port = ntohs(addr.sin_port);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the handshake from the listen backlog, so connect returns before accept
  // is called and one thread is enough.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  close(accepted);  // the server side closes first: its end goes to TIME_WAIT
  char b;
  // A result of 0 means the server's FIN has arrived, so the client is certain to close second.
  EXPECT_EQ(recv(client, &b, 1, 0), 0);
  close(client);
  // A socket still listening would itself make the port busy; after this only the TIME_WAIT entry
  // is left for the probe to meet.
  close(listener);
  EXPECT_TRUE(IsTcpPortFree(port));
}

}  // namespace
}  // namespace ql::helper
