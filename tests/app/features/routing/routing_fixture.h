#pragma once

// The routing screens over a real state container and VPN controller: the
// fake host (its program list and file dialog scripted per test), the
// stand-in account service on loopback, the Russian applications holder,
// and fake file-server controllers per slot.

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/models/server.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "app/features/routing/routing_screens.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/ui/view_harness.h"

#include <QSignalSpy>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ql::test {

inline const char kRoutingArea[] = "routing";

inline Server vlessServer(const std::string& id, const std::string& name) {
  return Server::vless(
      {.id = id, .name = name, .address = "v.example", .port = 443, .uuid = "u", .security = "reality"});
}

// One program as the host lists it.
inline QVariantMap hostProgram(const QString& package, const QString& name, qint64 uid = 0) {
  return {{"packageName", package}, {"appName", name}, {"uid", uid}, {"isSystem", false}};
}

class RoutingTest : public ControllerTest {
 protected:
  RoutingTest() {
    fileServers_ = std::make_unique<FileServerControllers>(
        [this](const std::string& slot) {
          auto made = std::make_unique<FakeFileServerControl>(slot);
          fakes_[slot] = made.get();
          return made;
        },
        container().settings().activeSlotId());
  }
  ~RoutingTest() override {
    // Work nobody waits for (a store write, a rule reconciliation, a
    // re-apply) ends before the container goes.
    settleWork();
  }

  // Until no holder the screens change has an operation running.
  void settleWork() {
    spinUntil([this] {
      SettingsServices& s = container().settings();
      return s.ruRouteTarget().pendingOperations() == 0 && s.defaultServerId().pendingOperations() == 0 &&
             s.routingRules().pendingOperations() == 0 && s.ruDomains().pendingOperations() == 0 &&
             s.ruWideDomains().pendingOperations() == 0 && (!ruApps_ || ruApps_->pendingOperations() == 0);
    });
    spinTurns(20);
  }

  SettingsServices& settings() { return container().settings(); }
  RuAppsBypassNotifier& ruApps() {
    if (!ruApps_) ruApps_ = std::make_unique<RuAppsBypassNotifier>(settings());
    return *ruApps_;
  }
  FileServerControllers& fileServers() { return *fileServers_; }
  FakeFileServerControl* fileServerOf(const std::string& slot) {
    fileServers_->controller(slot);
    return fakes_[slot];
  }

  // The host lists these programs.
  void hostLists(const QVariantList& programs) { host_.answerValue(QStringLiteral("getInstalledApps"), programs); }

  // The active slot's device belongs to an account with this flag.
  void signedInAs(bool admin) {
    fake::StoredAccount& account = service_.store().addAccount("user@mail.test", "pass");
    account.isAdmin = admin;
    service_.store().signIn("slot-a", account);
  }

  // The tunnel is up for the active slot.
  void tunnelConnected() {
    wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot("slot-a"));
    hostReports(QStringLiteral("connected"), VpnState::connected);
    host_.clearCalls();
  }

  std::vector<std::string> stored(const Setting<StringList>& setting) {
    return settings().settingsStore().get(setting);
  }

  int provisionRequests() const {
    int n = 0;
    for (const auto& r : service_.requests()) {
      if (r.path.contains(QStringLiteral("/provision"))) ++n;
    }
    return n;
  }

  std::unique_ptr<RuAppsBypassNotifier> ruApps_;
  std::map<std::string, FakeFileServerControl*> fakes_;
  std::unique_ptr<FileServerControllers> fileServers_;
};

// A page of "Quillon.Routing" over a view-model, loaded and settled.
inline std::unique_ptr<ViewHarness> routingPage(const char* type, QObject* viewModel, QSize size = {420, 760}) {
  auto h = std::make_unique<ViewHarness>(size);
  h->setViewModel("vm", viewModel);
  const QByteArray qml = QByteArray("import Quillon.Routing\n") + type + " { viewModel: vm }";
  EXPECT_TRUE(h->loadQml(qml)) << h->errors().join('\n').toStdString();
  h->settle();
  return h;
}

inline QString textOf(ViewHarness& h, const QString& name) {
  QObject* o = h.findObject(name);
  return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
}

}  // namespace ql::test
