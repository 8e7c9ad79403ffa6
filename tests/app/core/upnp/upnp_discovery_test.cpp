// Discovery against a fake gateway on the loopback address: an SSDP
// responder that answers every search, and a scripted HTTP server for the
// device description. The machine's interfaces and default gateways are
// fixed lists, so nothing is multicast and no real router is asked.
#include "app/core/upnp/upnp_client.h"
#include "fake_ssdp_responder.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/scripted_server.h"
#include "tests/support/loopback_endpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql::test {
namespace {

constexpr const char* kIp1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kIp2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kPpp = "urn:schemas-upnp-org:service:WANPPPConnection:1";

std::uint32_t loopback(int last) { return (127u << 24) | static_cast<std::uint32_t>(last); }

NetworkInterfaceInfo lanInterface(const std::string& name, std::vector<std::string> addresses) {
  NetworkInterfaceInfo i{name, true, false, true, {}};
  for (const auto& a : addresses) i.ipv4.push_back({a, 8});
  return i;
}

UpnpClient::Options options(quint16 ssdpPort, std::vector<NetworkInterfaceInfo> interfaces,
                            std::vector<std::uint32_t> gateways = {loopback(1)}) {
  UpnpClient::Options o;
  // Searches wait 300 ms each; the fake answers at once.
  o.timeout = std::chrono::milliseconds(600);
  o.ssdpAddress = QHostAddress::LocalHost;
  o.ssdpPort = ssdpPort;
  o.interfaces = std::make_shared<FixedNetworkInterfaceList>(std::move(interfaces));
  o.gateways = std::make_shared<FixedDefaultGatewayList>(std::move(gateways));
  o.describeLimit = std::chrono::seconds(10);
  return o;
}

struct Service {
  QString type;
  QString controlUrl;
};

// A description laid out as routers write it: the gateway device, its WAN
// device, and the WAN connection device holding the services.
QByteArray description(const std::vector<Service>& services) {
  QByteArray list;
  for (const Service& s : services) {
    list += "<service><serviceType>" + s.type.toUtf8() +
            "</serviceType><serviceId>urn:upnp-org:serviceId:X</serviceId>" + "<controlURL>" + s.controlUrl.toUtf8() +
            "</controlURL><eventSubURL>/evt</eventSubURL>" + "<SCPDURL>/scpd.xml</SCPDURL></service>";
  }
  return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
         "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
         "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
         "<serviceList><service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
         "<controlURL>/l3f</controlURL></service></serviceList><deviceList><device>"
         "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
         "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>" +
         list + "</serviceList></device></deviceList></device></deviceList></device></root>";
}

TEST(UpnpDiscovery, FindsTheWantedServiceOfTheDefaultGateway) {
  struct Case {
    const char* name;
    // The SSDP answer; "{desc}" stands for the description's address.
    QByteArray answer;
    int status;
    QByteArray body;  // "{port}" stands for the server's port
    std::vector<std::uint32_t> gateways;
    const char* controlPath;  // nullptr: nothing found
    const char* type;
    int descriptionFetches;
  };
  const std::vector<Service> ipOnly = {{kIp1, "/ctl/IPConn"}};
  const Case cases[] = {
      {"a plain answer",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description(ipOnly),
       {loopback(1)},
       "/ctl/IPConn",
       kIp1,
       1},
      {"header name in another case with blanks",
       "HTTP/1.1 200 OK\r\nst: x\r\nLocation :   {desc}  \r\n\r\n",
       200,
       description(ipOnly),
       {loopback(1)},
       "/ctl/IPConn",
       kIp1,
       1},
      {"lines ended by LF alone",
       "HTTP/1.1 200 OK\nlocation:{desc}\nST: x\n\n",
       200,
       description(ipOnly),
       {loopback(1)},
       "/ctl/IPConn",
       kIp1,
       1},
      {"no LOCATION",
       "HTTP/1.1 200 OK\r\nST: x\r\nX-Location: {desc}\r\n\r\n",
       200,
       description(ipOnly),
       {loopback(1)},
       nullptr,
       nullptr,
       0},
      {"PPP listed before IP:1",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kPpp, "/ctl/PPP"}, {kIp1, "/ctl/IP1"}}),
       {loopback(1)},
       "/ctl/IP1",
       kIp1,
       1},
      {"IP:1 listed before IP:2",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kIp1, "/ctl/IP1"}, {kIp2, "/ctl/IP2"}}),
       {loopback(1)},
       "/ctl/IP2",
       kIp2,
       1},
      {"PPP alone",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kPpp, "ctl/PPP"}}),
       {loopback(1)},
       "/dev/ctl/PPP",
       kPpp,
       1},
      {"type and URL with blanks around",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{QString("\n  ") + kIp1 + "  ", "  /ctl/IP1\n"}}),
       {loopback(1)},
       "/ctl/IP1",
       kIp1,
       1},
      {"a service without a control URL is passed over",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kIp2, ""}, {kIp1, "/ctl/IP1"}}),
       {loopback(1)},
       "/ctl/IP1",
       kIp1,
       1},
      {"absolute control URL on the router",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kIp1, "http://127.0.0.1:{port}/abs"}}),
       {loopback(1)},
       "/abs",
       kIp1,
       1},
      {"control URL on another host is refused",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kIp2, "http://127.0.0.2:{port}/ctl"}, {kIp1, "/ctl/IP1"}}),
       {loopback(1), loopback(2)},
       "/ctl/IP1",
       kIp1,
       1},
      {"control URL by host name is refused",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description({{kIp1, "http://localhost:{port}/ctl"}}),
       {loopback(1)},
       nullptr,
       nullptr,
       1},
      {"description not found",
       FakeSsdpResponder::answer("{desc}"),
       404,
       description(ipOnly),
       {loopback(1)},
       nullptr,
       nullptr,
       1},
      {"description that is not XML",
       FakeSsdpResponder::answer("{desc}"),
       200,
       "<root><device><serviceList><service><serviceType>" + QByteArray(kIp1) +
           "</serviceType><controlURL>/c</controlURL></service>",
       {loopback(1)},
       nullptr,
       nullptr,
       1},
      {"description redirected elsewhere",
       FakeSsdpResponder::answer("{desc}"),
       302,
       "",
       {loopback(1)},
       nullptr,
       nullptr,
       1},
      {"answer from a device that is not the default gateway",
       FakeSsdpResponder::answer("{desc}"),
       200,
       description(ipOnly),
       {loopback(2)},
       nullptr,
       nullptr,
       0},
      {"location by host name",
       FakeSsdpResponder::answer("{named}"),
       200,
       description(ipOnly),
       {loopback(1)},
       nullptr,
       nullptr,
       0},
      {"location that is not http",
       FakeSsdpResponder::answer("{ftp}"),
       200,
       description(ipOnly),
       {loopback(1)},
       nullptr,
       nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray body = c.body;
    ScriptedServer http([&](const ScriptedRequest& r) -> std::optional<QByteArray> {
      if (r.target != "/dev/desc.xml") return ScriptedServer::answer(404);
      const QByteArray extra = c.status == 302 ? QByteArray("Location: /dev/other.xml\r\n") : QByteArray();
      return ScriptedServer::answer(c.status, body, extra);
    });
    const QString port = QString::number(QUrl(http.url()).port());
    body.replace("{port}", port.toLatin1());
    QByteArray answer = c.answer;
    answer.replace("{desc}", http.url("/dev/desc.xml").toLatin1())
        .replace("{named}", ("http://localhost:" + port + "/dev/desc.xml").toLatin1())
        .replace("{ftp}", ("ftp://127.0.0.1:" + port + "/dev/desc.xml").toLatin1());
    FakeSsdpResponder ssdp([&](const QByteArray&) { return QList<QByteArray>{answer}; });
    UpnpClient client(options(ssdp.port(), {lanInterface("eth0", {"127.0.0.1"})}, c.gateways));
    const std::optional<UpnpGateway> gateway = ql::test::waitFor(client.discover());
    if (c.controlPath == nullptr) {
      EXPECT_FALSE(gateway.has_value());
    } else {
      ASSERT_TRUE(gateway.has_value());
      EXPECT_EQ(gateway->controlUrl, QUrl(http.url(c.controlPath)));
      EXPECT_EQ(gateway->serviceType, c.type);
      EXPECT_EQ(gateway->localAddress, "127.0.0.1");
    }
    EXPECT_EQ(http.requests().size(), c.descriptionFetches);
  }
}

TEST(UpnpDiscovery, SearchesFromEveryLanAddressAndFetchesARepeatedLocationOnce) {
  ScriptedServer http([](const ScriptedRequest&) -> std::optional<QByteArray> {
    return ScriptedServer::answer(200, description({{kIp1, "/ctl"}}));
  });
  const QByteArray answer = FakeSsdpResponder::answer(http.url("/desc.xml"));
  // Every search is answered twice, and every socket searches four times.
  FakeSsdpResponder ssdp([&](const QByteArray&) { return QList<QByteArray>{answer, answer}; });
  UpnpClient client(
      options(ssdp.port(), {lanInterface("eth0", {"127.0.0.1", "169.254.3.4"}), lanInterface("wlan0", {"127.0.0.2"}),
                            lanInterface("wg0", {"127.0.0.3"}), lanInterface("tailscale0", {"127.0.0.4"}),
                            lanInterface("docker0", {"127.0.0.5"}), lanInterface("vethab12", {"127.0.0.6"}),
                            lanInterface("quilvpn0", {"127.0.0.7"}), lanInterface("TUN1", {"127.0.0.8"})}));
  const std::optional<UpnpGateway> gateway = ql::test::waitFor(client.discover());
  ASSERT_TRUE(gateway.has_value());
  EXPECT_EQ(gateway->controlUrl, QUrl(http.url("/ctl")));
  EXPECT_EQ(http.requests().size(), 1);

  // Two passes of both targets, from the two LAN addresses only.
  QStringList seen;
  for (const auto& s : ssdp.searches()) seen << s.from.toString() + " " + QString::fromLatin1(s.text);
  const QString ig =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
  const QString all =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: ssdp:all\r\n\r\n";
  QStringList expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (const QString& from : {QString("127.0.0.1"), QString("127.0.0.2")}) {
      expected << from + " " + ig << from + " " + all;
    }
  }
  seen.sort();
  expected.sort();
  EXPECT_EQ(seen, expected);
}

TEST(UpnpDiscovery, SendsNothingWithoutALanAddressOrADefaultGateway) {
  struct Case {
    const char* name;
    std::vector<NetworkInterfaceInfo> interfaces;
    std::vector<std::uint32_t> gateways;
  };
  NetworkInterfaceInfo down = lanInterface("eth1", {"127.0.0.1"});
  down.up = false;
  NetworkInterfaceInfo lo = lanInterface("lo", {"127.0.0.1"});
  lo.loopback = true;
  const Case cases[] = {
      {"only tunnels", {lanInterface("wg0", {"127.0.0.1"}), lanInterface("utun3", {"127.0.0.1"})}, {loopback(1)}},
      {"only loopback, link-local and down", {lo, down, lanInterface("eth0", {"169.254.1.1"})}, {loopback(1)}},
      {"no default gateway", {lanInterface("eth0", {"127.0.0.1"})}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSsdpResponder ssdp([](const QByteArray&) { return QList<QByteArray>{}; });
    UpnpClient::Options o = options(ssdp.port(), c.interfaces, c.gateways);
    // A search would wait this long: the test would notice.
    o.timeout = std::chrono::seconds(60);
    UpnpClient client(o);
    EXPECT_FALSE(ql::test::waitFor(client.discover()).has_value());
    EXPECT_TRUE(ssdp.searches().isEmpty());
  }
}

TEST(UpnpDiscovery, AServiceWhoseHostDoesNotAcceptInTimeIsPassedOver) {
  LoopbackEndpoint silent(LoopbackEndpoint::Kind::Backlogged);
  ASSERT_TRUE(silent.ok());
  const QString stalled = QString("http://127.0.0.1:%1/ctl").arg(silent.port());
  ScriptedServer http([&](const ScriptedRequest&) -> std::optional<QByteArray> {
    return ScriptedServer::answer(200, description({{kIp2, stalled}, {kIp1, "/ctl/IP1"}}));
  });
  FakeSsdpResponder ssdp(
      [&](const QByteArray&) { return QList<QByteArray>{FakeSsdpResponder::answer(http.url("/desc.xml"))}; });
  UpnpClient client(options(ssdp.port(), {lanInterface("eth0", {"127.0.0.1"})}));
  const std::optional<UpnpGateway> gateway = ql::test::waitFor(client.discover());
  ASSERT_TRUE(gateway.has_value());
  EXPECT_EQ(gateway->controlUrl, QUrl(http.url("/ctl/IP1")));
  EXPECT_EQ(gateway->serviceType, kIp1);
}

TEST(UpnpDiscovery, ReadsTheLocationHeader) {
  struct Case {
    const char* datagram;
    std::optional<QString> location;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n",
       "http://192.168.1.1:5000/rootDesc.xml"},
      {"HTTP/1.1 200 OK\nlocation:http://a/\n", "http://a/"},
      {"HTTP/1.1 200 OK\r\n  LoCaTiOn \t:  http://a/b  \r\n", "http://a/b"},
      {"HTTP/1.1 200 OK\r\nLOCATION: http://first/\r\nLOCATION: http://second/\r\n", "http://first/"},
      {"HTTP/1.1 200 OK\r\n:LOCATION: http://a/\r\nLOCATION http://b/\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nX-LOCATION: http://a/\r\n\r\n", std::nullopt},
      {"HTTP/1.1 200 OK\r\nLOCATION:\r\n", ""},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    EXPECT_EQ(ssdpLocation(QString::fromLatin1(c.datagram)), c.location);
  }
}

}  // namespace
}  // namespace ql::test
