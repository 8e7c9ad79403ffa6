// The automatic choice over the application's own settings store, server
// list and account service client, the service being the stand-in on
// loopback.
#include "app/core/vpn/settings_choice_inputs.h"

#include "app/core/settings/setting_list.h"
#include "app/core/state/clock.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/vpn/own_server_settings.h"
#include "tests/app/core/network/billing_test_support.h"
#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/support/coro_wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

using namespace std::chrono_literals;
using test::hysteria2;
using test::ScriptedRandom;
using test::TableMeasurer;
using test::vless;
using test::waitFor;
using test::wireGuard;
using Ids = std::vector<std::string>;

// Key and value are taken by value so that they live in the coroutine frame across the suspension;
// prefs is only referenced and must outlive the task, which waitFor at the call site ensures.
QCoro::Task<void> writeList(PrefsStore& prefs, std::string key, StringList value) {
  co_await prefs.setStringList(std::move(key), std::move(value));
}

// One preferences file in a temporary directory backs both the settings store and the server list,
// so what a test writes through either, or straight through prefs_, is what SettingsChoiceInputs
// reads back.
class SettingsChoiceTest : public testing::BillingFixture {
 protected:
  // prefs_ comes first because the two stores are built on it, and the server list is loaded
  // before a test body runs.
  void SetUp() override {
    BillingFixture::SetUp();
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
    repo_ = std::make_unique<SettingsStore>(*prefs_, secure_, clock_);
    servers_ = std::make_unique<ServerRepository>(*prefs_, secure_);
    waitFor(servers_->load());
  }
  // Reverse of SetUp: the stores refer to *prefs_, so they go before it, and the base fixture is
  // taken down last.
  void TearDown() override {
    servers_.reset();
    repo_.reset();
    prefs_.reset();
    BillingFixture::TearDown();
  }

  void offer(const nlohmann::ordered_json& entries) { standIn().store().servers = entries; }

  QTemporaryDir dir_;
  MemorySecureStore secure_;
  // Counted in milliseconds. The settings store gets this clock, so a test can age dead marks and
  // remembered networks without waiting.
  ManualClock clock_{1'800'000'000'000};
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<SettingsStore> repo_;
  std::unique_ptr<ServerRepository> servers_;
};

// Each list gets an id of its own, so a getter that read the wrong key would return a visibly
// different set.
TEST_F(SettingsChoiceTest, ReadsTheStoredSetsListsAndLiveness) {
  RoutingSettings routing(*repo_);
  waitFor(servers_->save({vless("a"), vless("b")}));
  waitFor(routing.addRuServerId("ru"));
  waitFor(routing.addNonForeignServerId("home"));
  waitFor(routing.addWhitelistServerId("white"));
  waitFor(routing.addProxyServerId("px"));
  waitFor(routing.setServerGroup("a", "Europe"));
  // Stored as "__auto__" but expected back from currentChoice() as "__auto_foreign__".
  waitFor(routing.setDefaultServerId("__auto__"));
  waitFor(writeList(*prefs_, std::string(settings::kSelfServerMyServerIds.key), {"mine"}));
  waitFor(repo_->setServerDead("b", true));

  SettingsChoiceInputs inputs(*repo_, *servers_, api());
  EXPECT_EQ(inputs.ruServerIds(), std::set<std::string>{"ru"});
  EXPECT_EQ(inputs.nonForeignServerIds(), std::set<std::string>{"home"});
  EXPECT_EQ(inputs.whitelistServerIds(), std::set<std::string>{"white"});
  EXPECT_EQ(inputs.proxyServerIds(), std::set<std::string>{"px"});
  EXPECT_EQ(inputs.ownServerIds(), std::set<std::string>{"mine"});
  EXPECT_EQ(inputs.serverGroups(), (std::map<std::string, std::string>{{"a", "Europe"}}));
  EXPECT_EQ(inputs.currentChoice(), "__auto_foreign__");
  EXPECT_EQ(inputs.storedServers().size(), 2u);
  EXPECT_EQ(inputs.deadServerIds(), std::set<std::string>{"b"});
  // The dead mark ages out after 30 minutes without any new mark.
  clock_.advance(SettingsStore::kDeadWindowMs + 1);
  // The same inputs object now reports nothing dead, so liveness is worked out at the call and not
  // when the object is built.
  EXPECT_TRUE(inputs.deadServerIds().empty());
  // No host key source: no network key.
  EXPECT_EQ(waitFor(inputs.networkKey()), std::nullopt);
}

TEST_F(SettingsChoiceTest, TheServiceOfferDecidesAndItsFailureAdmitsEveryone) {
  const std::vector<Server> servers{vless("managed-1"), vless("managed-2"), vless("user")};
  waitFor(servers_->save(servers));
  // Offer id 1 belongs to "managed-1". Entry 2 has another kind than "config", which keeps
  // managed-2 from being measured below, while "user" is no managed server and stays a candidate.
  offer({{{"id", 1}, {"name", "One"}, {"kind", "config"}, {"weight", 3}},
         {{"id", 2}, {"name", "Two"}, {"kind", "vless_node"}}});
  SettingsChoiceInputs inputs(*repo_, *servers_, api(2s));
  TableMeasurer measurer;
  // Equal latencies leave the pick to the weights alone.
  measurer.table = {{"managed-1.example", 40}, {"managed-2.example", 40}, {"user.example", 40}};
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  AutoServerChoice choice(inputs, ping);

  EXPECT_EQ(waitFor(choice.resolveAuto(servers, AutoScope::foreign)), "managed-1");
  EXPECT_EQ(measurer.asked, (Ids{"managed-1.example", "user.example"}));
  // Each unit of weight counts 10 at this latency: 3 * 10 for managed-1 plus 1 * 10 for user gives
  // a bound of 40.
  EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{30 + 10});  // managed-1 weighs 3

  // Both bases answer with an error: every scoped server is a candidate,
  // each weighing 1.
  standIn().setReply("GET", "/app/servers", fake::Reply::detail(503, QStringLiteral("maintenance")));
  measurer.asked.clear();
  random.bounds.clear();
  // Three candidates of 10 each share 0..29, so a draw of 25 falls in the last stretch, 20..29,
  // which is user's.
  random.draws = {25};
  EXPECT_EQ(waitFor(choice.resolveAuto(servers, AutoScope::foreign)), "user");
  EXPECT_EQ(measurer.asked, (Ids{"managed-1.example", "managed-2.example", "user.example"}));
  EXPECT_EQ(random.bounds, std::vector<std::uint64_t>{30});
}

TEST_F(SettingsChoiceTest, ServerRememberedForTheHostsNetworkKey) {
  RoutingSettings routing(*repo_);
  const std::vector<Server> servers{vless("a"), hysteria2("b"), wireGuard("managed-3")};
  waitFor(servers_->save(servers));
  waitFor(routing.setNetworkTransport("wifi:cafe", "b"));
  // Both service bases refuse, so the answer has to come from what is stored locally.
  standIn().setBehaviour(0, fake::AccountServiceStandIn::Behaviour::Refuse);
  standIn().setBehaviour(1, fake::AccountServiceStandIn::Behaviour::Refuse);
  // The lambda captures nothing, so its coroutine has no captures that could dangle once the
  // lambda object is gone.
  SettingsChoiceInputs inputs(*repo_, *servers_, api(2s),
                              []() -> QCoro::Task<std::optional<std::string>> { co_return "wifi:cafe"; });
  TableMeasurer measurer;
  ScriptedRandom random;
  ServerPing ping(measurer, random);
  AutoServerChoice choice(inputs, ping);
  EXPECT_EQ(waitFor(choice.resolveAuto(servers, AutoScope::foreign)), "b");
  // The remembered server is returned without a single measurement.
  EXPECT_TRUE(measurer.asked.empty());
  // The memory expires after 30 days.
  clock_.advance(31LL * 24 * 3600 * 1000);
  // 31 days is one day past the limit, so "b" is no longer returned for this network key.
  EXPECT_EQ(waitFor(choice.resolveAuto(servers, AutoScope::foreign)), "managed-3");
}

}  // namespace
}  // namespace ql
