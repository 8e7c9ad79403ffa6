// Port mapping, its removal and the router's external address against a
// scripted control URL on the loopback address: the exact SOAP requests, the
// lease fallback, refusals and what an answer may put into share links.
#include "app/core/upnp/upnp_client.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/scripted_server.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

constexpr const char* kIp1 = "urn:schemas-upnp-org:service:WANIPConnection:1";

UpnpClient::Options options(std::vector<std::uint32_t> gateways = {(127u << 24) | 1u}) {
  UpnpClient::Options o;
  o.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  o.gateways = std::make_shared<FixedDefaultGatewayList>(std::move(gateways));
  o.soapLimit = std::chrono::seconds(10);
  return o;
}

UpnpGateway gatewayAt(const ScriptedServer& server) {
  return {QUrl(server.url("/ctl/IPConn")), kIp1, QStringLiteral("192.168.1.37")};
}

QByteArray envelope(const QByteArray& inner) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         inner + "</s:Body></s:Envelope>";
}

QByteArray addRequest(const QByteArray& description, int lease) {
  return envelope(
      "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewRemoteHost></NewRemoteHost>"
      "<NewExternalPort>4443</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>4443</NewInternalPort>"
      "<NewInternalClient>192.168.1.37</NewInternalClient><NewEnabled>1</NewEnabled>"
      "<NewPortMappingDescription>" +
      description + "</NewPortMappingDescription><NewLeaseDuration>" + QByteArray::number(lease) +
      "</NewLeaseDuration></u:AddPortMapping>");
}

const QByteArray kUpnpError = envelope(
    "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>725</errorCode>"
    "<errorDescription>OnlyPermanentLeasesSupported</errorDescription></UPnPError></detail></s:Fault>");

TEST(UpnpControl, AddsAMappingPermanentlyOrElseForADay) {
  struct Case {
    const char* name;
    bool permanentAccepted;
    bool leaseAccepted;
    bool result;
    int requests;
  };
  const Case cases[] = {
      {"permanent mapping accepted", true, true, true, 1},
      {"only a lease accepted", false, true, true, 2},
      {"both refused", false, false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer router([&](const ScriptedRequest& r) -> std::optional<QByteArray> {
      const bool permanent = r.body.contains("<NewLeaseDuration>0<");
      const bool accepted = permanent ? c.permanentAccepted : c.leaseAccepted;
      return accepted ? ScriptedServer::answer(200, envelope("<u:AddPortMappingResponse/>"))
                      : ScriptedServer::answer(500, kUpnpError);
    });
    UpnpClient client(options());
    EXPECT_EQ(ql::test::waitFor(client.addMapping(gatewayAt(router), 4443, "Quillon Link")), c.result);
    ASSERT_EQ(router.requests().size(), c.requests);
    const ScriptedRequest& first = router.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/ctl/IPConn");
    EXPECT_EQ(first.headers.value("content-type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(first.headers.value("soapaction"), "\"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"");
    EXPECT_EQ(first.body, addRequest("Quillon Link", 0));
    if (c.requests > 1) {
      EXPECT_EQ(router.requests()[1].body, addRequest("Quillon Link", 86400));
    }
  }
}

TEST(UpnpControl, EscapesTheDescriptionAndRefusesPortsOutsideTheRange) {
  ScriptedServer router(
      [](const ScriptedRequest&) -> std::optional<QByteArray> { return ScriptedServer::answer(200, envelope("")); });
  UpnpClient client(options());
  EXPECT_TRUE(ql::test::waitFor(client.addMapping(gatewayAt(router), 4443, "A&B <x> \"q\"")));
  ASSERT_EQ(router.requests().size(), 1);
  EXPECT_EQ(router.requests()[0].body, addRequest("A&amp;B &lt;x&gt; \"q\"", 0));

  for (int port : {0, -1, 65536}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(ql::test::waitFor(client.addMapping(gatewayAt(router), port, "Quillon Link")));
    EXPECT_FALSE(ql::test::waitFor(client.deleteMapping(gatewayAt(router), port)));
  }
  EXPECT_EQ(router.requests().size(), 1);
}

TEST(UpnpControl, DeletesAMapping) {
  for (int status : {200, 500}) {
    SCOPED_TRACE(status);
    ScriptedServer router([&](const ScriptedRequest&) -> std::optional<QByteArray> {
      return ScriptedServer::answer(status, status == 200 ? envelope("<u:DeletePortMappingResponse/>") : kUpnpError);
    });
    UpnpClient client(options());
    EXPECT_EQ(ql::test::waitFor(client.deleteMapping(gatewayAt(router), 51820, "UDP")), status == 200);
    ASSERT_EQ(router.requests().size(), 1);
    EXPECT_EQ(router.requests()[0].headers.value("soapaction"),
              "\"urn:schemas-upnp-org:service:WANIPConnection:1#DeletePortMapping\"");
    EXPECT_EQ(router.requests()[0].body,
              envelope("<u:DeletePortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                       "<NewRemoteHost></NewRemoteHost><NewExternalPort>51820</NewExternalPort>"
                       "<NewProtocol>UDP</NewProtocol></u:DeletePortMapping>"));
  }
}

TEST(UpnpControl, TakesOnlyAPlainUnicastAddressAsTheExternalAddress) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    std::optional<QString> address;
  };
  auto answer = [](const QByteArray& inner) {
    return envelope("<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" +
                    inner + "</u:GetExternalIPAddressResponse>");
  };
  const Case cases[] = {
      {"a public address", 200, answer("<NewExternalIPAddress>45.67.89.10</NewExternalIPAddress>"), "45.67.89.10"},
      {"blanks around", 200, answer("<NewExternalIPAddress>\n 45.67.89.10 \n</NewExternalIPAddress>"), "45.67.89.10"},
      {"behind carrier-grade NAT", 200, answer("<NewExternalIPAddress>100.64.7.9</NewExternalIPAddress>"),
       "100.64.7.9"},
      {"behind another router", 200, answer("<NewExternalIPAddress>192.168.0.5</NewExternalIPAddress>"), "192.168.0.5"},
      {"first non-empty one", 200,
       answer("<NewExternalIPAddress></NewExternalIPAddress><NewExternalIPAddress>45.67.89.11</NewExternalIPAddress>"),
       "45.67.89.11"},
      {"empty", 200, answer("<NewExternalIPAddress></NewExternalIPAddress>"), std::nullopt},
      {"missing", 200, answer(""), std::nullopt},
      {"not connected", 200, answer("<NewExternalIPAddress>0.0.0.0</NewExternalIPAddress>"), std::nullopt},
      {"a host name", 200, answer("<NewExternalIPAddress>evil.example</NewExternalIPAddress>"), std::nullopt},
      {"an address with more", 200, answer("<NewExternalIPAddress>45.67.89.10@evil.example</NewExternalIPAddress>"),
       std::nullopt},
      {"leading zeros", 200, answer("<NewExternalIPAddress>045.067.089.010</NewExternalIPAddress>"), std::nullopt},
      {"loopback", 200, answer("<NewExternalIPAddress>127.0.0.1</NewExternalIPAddress>"), std::nullopt},
      {"multicast", 200, answer("<NewExternalIPAddress>239.1.2.3</NewExternalIPAddress>"), std::nullopt},
      {"IPv6", 200, answer("<NewExternalIPAddress>2001:db8::1</NewExternalIPAddress>"), std::nullopt},
      {"not XML", 200, "<NewExternalIPAddress>45.67.89.10", std::nullopt},
      {"refused", 500, kUpnpError, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer router(
        [&](const ScriptedRequest&) -> std::optional<QByteArray> { return ScriptedServer::answer(c.status, c.body); });
    UpnpClient client(options());
    EXPECT_EQ(ql::test::waitFor(client.externalIp(gatewayAt(router))), c.address);
    ASSERT_EQ(router.requests().size(), 1);
    EXPECT_EQ(router.requests()[0].headers.value("soapaction"),
              "\"urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress\"");
    EXPECT_EQ(router.requests()[0].body,
              envelope("<u:GetExternalIPAddress xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                       "</u:GetExternalIPAddress>"));
  }
}

TEST(UpnpControl, ARouterThatIsNoLongerTheDefaultGatewayIsNotAsked) {
  ScriptedServer router(
      [](const ScriptedRequest&) -> std::optional<QByteArray> { return ScriptedServer::answer(200, envelope("")); });
  // The machine moved to a network whose gateway is another address.
  UpnpClient client(options({(127u << 24) | 2u}));
  EXPECT_FALSE(ql::test::waitFor(client.addMapping(gatewayAt(router), 4443, "Quillon Link")));
  EXPECT_FALSE(ql::test::waitFor(client.deleteMapping(gatewayAt(router), 4443)));
  EXPECT_FALSE(ql::test::waitFor(client.externalIp(gatewayAt(router))).has_value());
  EXPECT_TRUE(router.requests().isEmpty());
}

TEST(UpnpControl, ARouterThatNeverAnswersCountsAsARefusal) {
  ScriptedServer router([](const ScriptedRequest&) -> std::optional<QByteArray> { return std::nullopt; });
  UpnpClient::Options o = options();
  o.soapLimit = std::chrono::milliseconds(300);
  UpnpClient client(o);
  EXPECT_FALSE(ql::test::waitFor(client.addMapping(gatewayAt(router), 4443, "Quillon Link")));
  EXPECT_EQ(router.requests().size(), 2);
  EXPECT_FALSE(ql::test::waitFor(client.externalIp(gatewayAt(router))).has_value());
}

}  // namespace
}  // namespace ql::test
