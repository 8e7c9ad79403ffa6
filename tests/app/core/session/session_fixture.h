#pragma once

// A session over the state container of the tests (temporary preferences,
// in-memory secure store, the fake host, the stand-in account service,
// timers that move only when told), with recording file servers and a
// scripted system authenticator for the app lock (whose PIN records take
// few rounds, so tests stay quick).

#include "app/core/session/app_session.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/fakes/fake_authenticator/fake_authenticator.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/fakes/fake_file_server/fake_slot_autostart.h"

#include <map>
#include <memory>
#include <string>

namespace ql::test {

class SessionTest : public ContainerTest {
 protected:
  ~SessionTest() override {
    spinTurns(10);
    session_.reset();
  }

  AppSessionOptions sessionOptions() {
    AppSessionOptions s;
    s.container = options();
    s.container.hostCalls = &host_;
    s.container.files.fileServerFactory = [this](const std::string& slotId) {
      auto made = std::make_unique<FakeFileServerControl>(slotId);
      servers_[slotId] = made.get();
      return made;
    };
    s.container.files.slotAutostart = &autostart_;
    s.controller.timers = &timers_;
    s.site = QStringLiteral("https://site.test/");
    s.authenticator = &authenticator_;
    s.appLock.pinIterations = 1000;
    // The home screen's duties (auto-connect, pings, probes) would act in
    // every test that shows "/"; the tests of those duties turn them on.
    s.homeDuties.enabled = homeDuties_;
    s.homeDuties.internetCheckUrl = QUrl(QStringLiteral("http://127.0.0.1:9/generate_204"));
    // The own servers never reach a real network: no LAN address, no
    // default gateway, no what-is-my-IP service.
    s.ownServers.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    s.ownServers.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
    s.ownServers.network.externalIp.services = {};
    s.ownServers.network.interfaces = std::make_shared<FixedNetworkInterfaceList>();
    return s;
  }

  AppSession& session() {
    if (!session_) session_ = std::make_unique<AppSession>(sessionOptions());
    return *session_;
  }

  // The recording file server of a slot, null until something made it.
  FakeFileServerControl* server(const std::string& slotId) {
    auto it = servers_.find(slotId);
    return it == servers_.end() ? nullptr : it->second;
  }

  std::map<std::string, FakeFileServerControl*> servers_;
  bool homeDuties_ = false;
  FakeSlotAutostart autostart_;
  FakeAuthenticator authenticator_;
  std::unique_ptr<AppSession> session_;
};

}  // namespace ql::test
