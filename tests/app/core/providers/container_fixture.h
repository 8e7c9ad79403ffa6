#pragma once

#include "app/core/network/billing_transport_state.h"
#include "app/core/providers/app_container.h"
#include "app/core/state/timer_source.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "tests/fakes/account_service/account_service_stand_in.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// An update manifest reader that answers what the test says.
class ScriptedUpdates final : public UpdateService {
 public:
  QCoro::Task<std::optional<UpdateInfo>> fetchLatest(bool beta) override {
    ++fetches;
    lastBeta = beta;
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    std::optional<UpdateInfo> answer = latest;
    co_return answer;
  }
  std::optional<UpdateInfo> latest;
  int fetches = 0;
  bool lastBeta = false;
};

// A state container over a real preferences file in a fresh folder, the
// in-memory secure store, the fake host, the stand-in account service on
// loopback and a clock and timers that move only when told.
class ContainerTest : public ::testing::Test {
 protected:
  ContainerTest() { prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json")); }
  ~ContainerTest() override {
    container_.reset();
    if (prefs_) ql::test::waitFor(flushTask());
  }

  AppContainerOptions options() {
    AppContainerOptions o;
    o.prefs = prefs_.get();
    o.secure = &secure_;
    o.host = &host_;
    o.statusEvents = &host_;
    o.billing.primaryBase = service_.baseUrl(0);
    o.billing.fallbackBase = service_.baseUrl(1);
    // Far above a loopback answer, and far enough that a busy machine's
    // slow handshake does not end an attempt no test means to end.
    o.billing.attemptLimit = std::chrono::milliseconds(15000);
    o.billing.accountPage = QStringLiteral("https://account-page.test/me");
    o.billing.testCaCertificates = {service_.caCertificate()};
    o.billingState = std::make_shared<BillingTransportState>(o.billing.primaryBase);
    o.updates = &updates_;
    o.installUpdate = [this](VpnPlatformChannel&, UpdateInfo info) -> QCoro::Task<void> {
      installs_.push_back(info.versionName.toStdString());
      co_return;
    };
    o.clock = &clock_;
    o.timers = &timers_;
    o.newUuid = [this] { return "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++uuids_); };
    o.computerName = [] { return QStringLiteral("DESKTOP-TEST"); };
    return o;
  }

  AppContainer& container() {
    if (!container_) container_ = std::make_unique<AppContainer>(options());
    return *container_;
  }

  // Seeds an installation with these slots (the first is the legacy slot)
  // and makes `active` the active one. Must run before the container is used.
  void seedSlots(const std::vector<std::string>& ids, const std::string& active) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids) list.push_back({{"client_id", id}, {"email", ""}, {"label", ""}});
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", ids.front());
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", active);
  }

  QCoro::Task<void> flushTask() { co_await prefs_->flush(); }

  // The value stored under `key` in the preferences file on disk, as JSON
  // text; "absent" when the file does not hold it.
  std::string stored(const std::string& key) {
    ql::test::waitFor(flushTask());
    QFile f(dir_.filePath("prefs.json"));
    if (!f.open(QIODevice::ReadOnly)) return "absent";
    auto json = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (!json.is_object() || !json.contains(key)) return "absent";
    return json[key].dump();
  }

  QTemporaryDir dir_;
  std::unique_ptr<PrefsStore> prefs_;
  MemorySecureStore secure_;
  FakeHost host_;
  fake::AccountServiceStandIn service_{2};
  ManualClock clock_{1'800'000'000'000};
  ManualTimerSource timers_{clock_};
  ScriptedUpdates updates_;
  std::vector<std::string> installs_;
  int uuids_ = 0;
  std::unique_ptr<AppContainer> container_;
};

}  // namespace ql::test
