#pragma once

// The controllers over a preferences file and an in-memory secure store,
// with FakeHost as the desktop host. By default the network is empty (no
// LAN address, no default gateway, no what-is-my-IP service), so a probe
// finds nothing at once; `LoopbackRouter` is a home router on 127.0.0.1.

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"
#include "tests/app/core/storage/storage_fixture.h"
#include "tests/app/core/upnp/fake_ssdp_responder.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/dav/scripted_server.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

inline NetworkInterfaceInfo lanInterface(const std::string& address) {
  return NetworkInterfaceInfo{"eth0", true, false, true, {{address, 24}}};
}

// A home router on the loopback address: an SSDP responder, its device
// description and a WAN IP service that accepts mappings (or refuses them)
// and reports `external` as its external address. Every SOAP action is
// recorded by name with its body.
class LoopbackRouter {
 public:
  explicit LoopbackRouter(QByteArray external = "45.67.89.10")
      : external_(std::move(external)),
        http_([this](const ScriptedRequest& r) { return answer(r); }),
        ssdp_([this](const QByteArray&) {
          return QList<QByteArray>{FakeSsdpResponder::answer(http_.url("/desc.xml"))};
        }) {}

  // Discovery searches from 127.0.0.1 towards the responder, whose
  // description lives on the only default gateway, 127.0.0.1.
  void configure(UpnpClient::Options& upnp) const {
    upnp.timeout = std::chrono::milliseconds(400);
    upnp.ssdpAddress = QHostAddress::LocalHost;
    upnp.ssdpPort = ssdp_.port();
    upnp.interfaces =
        std::make_shared<FixedNetworkInterfaceList>(std::vector<NetworkInterfaceInfo>{lanInterface("127.0.0.1")});
    upnp.gateways = std::make_shared<FixedDefaultGatewayList>(std::vector<std::uint32_t>{(127u << 24) | 1u});
  }

  void refuseMappings() { refuse_ = true; }

  // "Action port protocol" of every mapping request in order, such as
  // "AddPortMapping 443 TCP".
  QStringList mappingRequests() const {
    QStringList out;
    for (const ScriptedRequest& r : http_.requests()) {
      for (const char* action : {"AddPortMapping", "DeletePortMapping"}) {
        if (!r.body.contains(QByteArray("<u:") + action + " ")) continue;
        out << QString("%1 %2 %3").arg(action, field(r.body, "NewExternalPort"), field(r.body, "NewProtocol"));
        if (r.body.contains("NewPortMappingDescription"))
          out.back() += " " + field(r.body, "NewPortMappingDescription");
      }
    }
    return out;
  }

 private:
  static QString field(const QByteArray& body, const QByteArray& name) {
    const qsizetype from = body.indexOf("<" + name + ">");
    const qsizetype to = body.indexOf("</" + name + ">");
    if (from < 0 || to < 0) return {};
    const qsizetype start = from + name.size() + 2;
    return QString::fromUtf8(body.mid(start, to - start));
  }

  static QByteArray envelope(const QByteArray& inner) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + inner +
           "</s:Body></s:Envelope>";
  }

  std::optional<QByteArray> answer(const ScriptedRequest& r) {
    if (r.target == "/desc.xml") {
      return ScriptedServer::answer(
          200,
          "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceList><device>"
          "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
          "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></deviceList></device></root>");
    }
    if (r.body.contains("GetExternalIPAddress")) {
      return ScriptedServer::answer(
          200, envelope("<u:GetExternalIPAddressResponse xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
                        "<NewExternalIPAddress>" +
                        external_ + "</NewExternalIPAddress></u:GetExternalIPAddressResponse>"));
    }
    if (refuse_ && r.body.contains("AddPortMapping")) return ScriptedServer::answer(500, envelope("<s:Fault/>"));
    return ScriptedServer::answer(200,
                                  envelope("<u:Done xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"/>"));
  }

  QByteArray external_;
  bool refuse_ = false;
  ScriptedServer http_;
  FakeSsdpResponder ssdp_;
};

class OwnServersTest : public StoresTest {
 protected:
  OwnServersTest() {
    options.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    options.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
    options.network.externalIp.services = {};
    options.network.interfaces =
        std::make_shared<FixedNetworkInterfaceList>(std::vector<NetworkInterfaceInfo>{lanInterface("192.168.1.37")});
  }

  std::unique_ptr<SelfServerController> vless() {
    return std::make_unique<SelfServerController>(channel, *prefs, secure, options);
  }
  std::unique_ptr<SelfServerWgController> wireGuard() {
    return std::make_unique<SelfServerWgController>(channel, *prefs, secure, options);
  }

  // A start request answered by the host, and the run state and error
  // the controller ends in.
  struct StartCase {
    const char* name;
    HostOutcome answer;
    SelfServerRunState run;
    std::optional<SelfServerError> error;
  };

  // For each case: the should-run flag cleared (`clearWanted`), `method`
  // answered as the case says, a start on a new controller (`make`). The
  // state ends as the case says and not busy, only an accepted start sets
  // the flag (`wanted`), and one start is requested; `checkRequest(state,
  // arguments)` checks what that request carried.
  template <class Make, class ClearWanted, class Wanted, class CheckRequest>
  void expectStartOutcomes(const std::vector<StartCase>& cases, const QString& method, Make make,
                           ClearWanted clearWanted, Wanted wanted, CheckRequest checkRequest) {
    for (const StartCase& c : cases) {
      SCOPED_TRACE(c.name);
      clearWanted();
      host.clearCalls();
      host.answer(method, c.answer);
      auto controller = make();
      wait(controller->start());
      const auto& s = controller->current();
      EXPECT_EQ(s.run, c.run);
      EXPECT_EQ(s.error, c.error);
      EXPECT_FALSE(s.busy);
      // Only an accepted start sets the should-run flag.
      EXPECT_EQ(wanted(), c.run == SelfServerRunState::running);
      ASSERT_EQ(host.count(method), 1);
      const QVariantMap args = host.callsOf(method)[0].args;
      checkRequest(s, args);
    }
  }

  // Key pairs as the helper makes them: a new pair on every call.
  void answerKeys(const QString& method) {
    host.handle(method, [this](const QVariantMap&) {
      ++keyPairs;
      return HostOutcome::ok(QVariantMap{{"privateKey", QString("private-%1").arg(keyPairs)},
                                         {"publicKey", QString("public-%1").arg(keyPairs)}});
    });
  }

  FakeHost host;
  VpnPlatformChannel channel{host, host};
  OwnServerOptions options;
  int keyPairs = 0;
};

}  // namespace ql::test
