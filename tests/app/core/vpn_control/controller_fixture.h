#pragma once

// A VPN controller over a real state container: preferences in a fresh
// folder, the fake host, the stand-in account service on loopback, timers
// that move only when told, pings answered from a table.

#include "app/core/models/server.h"
#include "app/core/vpn/settings_choice_inputs.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/app/core/vpn/choice_fixtures.h"

#include <QFuture>
#include <QPromise>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// ql::test::waitFor, named so that argument lookup cannot pick QCoro's
// waitFor, which never returns when the task throws.
template <typename Awaitable>
auto wait(Awaitable&& awaitable) {
  return ql::test::waitFor(std::forward<Awaitable>(awaitable));
}

// The settings-backed inputs, except that the account service's server list
// is awaited on a gate the test opens (or never opens).
class GatedOfferInputs final : public AutoChoiceInputs {
 public:
  explicit GatedOfferInputs(AppContainer& c)
      : inner_(c.settings().settingsStore(), c.settings().serverRepository(), c.core().billingApiService()) {
    gate_.start();
  }
  std::set<std::string> ownServerIds() const override { return inner_.ownServerIds(); }
  std::set<std::string> ruServerIds() const override { return inner_.ruServerIds(); }
  std::set<std::string> nonForeignServerIds() const override { return inner_.nonForeignServerIds(); }
  std::set<std::string> whitelistServerIds() const override { return inner_.whitelistServerIds(); }
  std::set<std::string> proxyServerIds() const override { return inner_.proxyServerIds(); }
  std::map<std::string, std::string> serverGroups() const override { return inner_.serverGroups(); }
  std::set<std::string> deadServerIds() const override { return inner_.deadServerIds(); }
  std::vector<Server> storedServers() const override { return inner_.storedServers(); }
  QCoro::Task<std::vector<Server>> loadServers() override { return inner_.loadServers(); }
  std::optional<std::string> currentChoice() const override { return inner_.currentChoice(); }
  std::optional<std::string> rememberedServerId(const std::string& key) const override {
    return inner_.rememberedServerId(key);
  }
  QCoro::Task<QList<AppServer>> offeredServers() override {
    ++asked;
    QFuture<void> opened = gate_.future();
    co_await opened;
    throw std::runtime_error("the account service answered too late");
  }
  QCoro::Task<std::optional<std::string>> networkKey() override { co_return std::nullopt; }

  // Lets a waiting request go on (it then fails, so the choice goes on
  // without the service's list).
  void open() {
    if (!opened_) {
      opened_ = true;
      gate_.finish();
    }
  }
  int asked = 0;

 private:
  SettingsChoiceInputs inner_;
  QPromise<void> gate_;
  bool opened_ = false;
};

class ControllerTest : public ContainerTest {
 protected:
  ControllerTest() {
    seedSlots({"slot-a", "slot-b"}, "slot-a");
    host_.answerValue(QStringLiteral("prepare"), true);
    host_.answer(QStringLiteral("startVpn"), HostOutcome::ok());
    host_.answer(QStringLiteral("stopVpn"), HostOutcome::ok());
    host_.answer(QStringLiteral("setBootVpn"), HostOutcome::ok());
  }
  ~ControllerTest() override {
    if (gated_) gated_->open();
    // Calls nobody waits for (the "VpnGuard" log line, a late automatic
    // choice) finish before the controller and the host go.
    spinTurns(20);
    controller_.reset();
    gated_.reset();
  }

  VpnControllerOptions controllerOptions() {
    VpnControllerOptions o;
    o.timers = &timers_;
    o.measurer = &measurer_;
    o.random = &random_;
    if (gated_) o.choiceInputs = gated_.get();
    o.reach = reach_;
    return o;
  }

  // Makes the account service's server list wait on a gate.
  GatedOfferInputs& gateOffers() {
    gated_ = std::make_unique<GatedOfferInputs>(container());
    return *gated_;
  }

  VpnController& controller() {
    if (!controller_) controller_ = std::make_unique<VpnController>(container().vpn(), controllerOptions());
    return *controller_;
  }

  void storeServers(std::vector<Server> servers) {
    auto& repo = container().settings().serverRepository();
    wait(repo.load());
    wait(repo.save(std::move(servers)));
  }
  void choose(std::optional<std::string> choice) {
    wait(container().settings().defaultServerId().set(std::move(choice)));
  }

  // Publishes a state word as the host would and waits until the container
  // shows it.
  void hostReports(const QString& word, VpnState expected) {
    container().vpn().vpnStatus();
    spinUntil([&] { return host_.statusListeners() > 0; });
    host_.pushStatus(word);
    spinUntil([&] { return container().vpn().vpnStatus().get().value == expected; });
  }

  std::vector<FakeHost::Call> starts() const { return host_.callsOf(QStringLiteral("startVpn")); }
  // The calls that prepare, start and stop the tunnel, in order.
  std::vector<QString> tunnelCalls() const {
    std::vector<QString> methods;
    for (const auto& call : host_.calls()) {
      if (call.method == "prepare" || call.method == "startVpn" || call.method == "stopVpn") {
        methods.push_back(call.method);
      }
    }
    return methods;
  }

  // The whitelist-network test's targets: loopback only; tests that need
  // one to answer point it at a listener of their own.
  ReachSettings reach_{.foreignTargets = {"127.0.0.1"},
                       .domesticTarget = "127.0.0.1",
                       .port = 443,
                       .connectLimit = std::chrono::milliseconds(500)};
  TableMeasurer measurer_;
  ScriptedRandom random_;
  std::unique_ptr<GatedOfferInputs> gated_;
  std::unique_ptr<VpnController> controller_;
};

}  // namespace ql::test
