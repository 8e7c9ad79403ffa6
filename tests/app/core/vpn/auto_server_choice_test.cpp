// The automatic choice over inputs held in plain fields, a measurer that
// answers from a table (every address it is asked for is recorded: that is
// the set of servers the pick considered) and scripted draws.
#include "app/core/vpn/auto_server_choice.h"

#include "app/core/network/billing_api_exception.h"
#include "tests/app/core/vpn/choice_fixtures.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::hysteria2;
using test::ScriptedRandom;
using test::shadowsocks;
using test::TableMeasurer;
using test::trojan;
using test::tuic;
using test::vless;
using test::vmess;
using test::waitFor;
using test::wireGuard;
using Ids = std::vector<std::string>;
using Id = std::optional<std::string>;

using FakeInputs = test::FakeChoiceInputs;

using test::offered;

class AutoChoiceTest : public ::testing::Test {
 protected:
  AutoChoiceTest() : ping_(measurer_, random_), choice_(inputs_, ping_) { inputs_.offer = QList<AppServer>{}; }

  // Every address answers in 50 ms unless a test says otherwise.
  Id resolve(const std::vector<Server>& servers, AutoScope scope, std::set<std::string> exclude = {},
             Id group = std::nullopt) {
    for (const auto& s : servers) measurer_.table.try_emplace(s.address(), 50);
    measurer_.asked.clear();
    return waitFor(choice_.resolveAuto(servers, scope, std::move(exclude), std::move(group)));
  }
  // The ids whose addresses the last choice measured.
  Ids measured(const std::vector<Server>& servers) const {
    Ids ids;
    for (const auto& host : measurer_.asked) {
      for (const auto& s : servers) {
        if (s.address() == host) {
          ids.push_back(s.id());
          break;
        }
      }
    }
    return ids;
  }

  FakeInputs inputs_;
  TableMeasurer measurer_;
  ScriptedRandom random_;
  ServerPing ping_;
  AutoServerChoice choice_;
};

TEST_F(AutoChoiceTest, ProtocolRanks) {
  EXPECT_EQ(protocolRank(wireGuard("x")), 0);
  EXPECT_EQ(protocolRank(vless("x")), 1);
  EXPECT_EQ(protocolRank(hysteria2("x")), 2);
  EXPECT_EQ(protocolRank(tuic("x")), 3);
  EXPECT_EQ(protocolRank(shadowsocks("x")), 4);
  EXPECT_EQ(protocolRank(trojan("x")), 5);
  EXPECT_EQ(protocolRank(vmess("x")), 5);
}

TEST_F(AutoChoiceTest, ScopesDecideTheCandidates) {
  // de: foreign; ru: Russian; home: neither foreign nor Russian; own: the
  // user's self-hosted server; grp: foreign, in the group "Europe".
  inputs_.ru = {"ru"};
  inputs_.nonForeign = {"home"};
  inputs_.own = {"own"};
  inputs_.groups = {{"grp", "Europe"}, {"ru", "Europe"}};
  const std::vector<Server> servers{vless("de"), vless("ru"), vless("home"), vless("own"), vless("grp")};
  struct Case {
    AutoScope scope;
    Id group;
    Ids candidates;
  };
  const Case cases[] = {
      {AutoScope::foreign, std::nullopt, {"de", "grp"}},
      {AutoScope::all, std::nullopt, {"de", "ru", "grp"}},
      {AutoScope::russia, std::nullopt, {"ru"}},
      {AutoScope::foreign, "Europe", {"grp"}},
      {AutoScope::all, "Europe", {"ru", "grp"}},
      {AutoScope::foreign, "", {"de", "grp"}},  // an empty group restricts nothing
      {AutoScope::foreign, "europe", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.scope)) + " group " + c.group.value_or("(none)"));
    Ids inScope;
    for (const auto& s : servers) {
      if (choice_.inAutoScope(s, c.scope, c.group)) inScope.push_back(s.id());
    }
    EXPECT_EQ(inScope, c.candidates);
    const Id picked = resolve(servers, c.scope, {}, c.group);
    EXPECT_EQ(measured(servers), c.candidates);
    if (c.candidates.empty())
      EXPECT_EQ(picked, std::nullopt);
    else
      EXPECT_EQ(picked, c.candidates.front());  // every draw is 0: the first
    EXPECT_EQ(choice_.firstInScope(servers, c.scope, {}, c.group),
              c.candidates.empty() ? Id() : Id(c.candidates.front()));
  }
}

TEST_F(AutoChoiceTest, OwnServersAreNeverChosenInAnyScope) {
  inputs_.own = {"own"};
  inputs_.ru = {"own"};
  const std::vector<Server> servers{vless("own")};
  for (AutoScope scope : {AutoScope::all, AutoScope::foreign, AutoScope::russia}) {
    EXPECT_EQ(resolve(servers, scope), std::nullopt);
    EXPECT_EQ(choice_.firstInScope(servers, scope, {}, std::nullopt), std::nullopt);
  }
}

TEST_F(AutoChoiceTest, TheOfferFiltersManagedServersAndGivesWeights) {
  const std::vector<Server> servers{vless("managed-1"), vless("managed-2"), vless("managed-3"), vless("managed-4"),
                                    vless("user")};
  // 1: offered with weight 4; 2: no longer offered; 3: a kind not handed out;
  // 4: per-device.
  inputs_.offer = QList<AppServer>{offered(1, 4), offered(3, 9, QStringLiteral("other")),
                                   offered(4, 1, QStringLiteral("other"), /*perDevice=*/true)};
  measurer_.table = {{"managed-1.example", 40}, {"managed-4.example", 40}, {"user.example", 40}};
  random_.draws = {0};
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-1");
  EXPECT_EQ(measured(servers), (Ids{"managed-1", "managed-4", "user"}));
  // managed-1 weighs 4 (4000/100 = 40), the others 1 (10 each).
  EXPECT_EQ(random_.bounds.back(), 60u);
  EXPECT_EQ(inputs_.offerRequests, 1);

  // "config_ru" counts as offered too.
  inputs_.offer = QList<AppServer>{offered(2, 1, QStringLiteral("config_ru"))};
  resolve(servers, AutoScope::foreign);
  EXPECT_EQ(measured(servers), (Ids{"managed-2", "user"}));
}

TEST_F(AutoChoiceTest, AFailingOfferRequestMakesEveryScopedServerACandidate) {
  const std::vector<Server> servers{vless("managed-1"), vless("managed-2"), vless("user")};
  inputs_.offer = QList<AppServer>{offered(1, 7)};
  resolve(servers, AutoScope::foreign);
  EXPECT_EQ(measured(servers), (Ids{"managed-1", "user"}));

  inputs_.offer.reset();
  measurer_.table = {{"managed-1.example", 40}, {"managed-2.example", 40}, {"user.example", 40}};
  random_.bounds.clear();
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-1");
  EXPECT_EQ(measured(servers), (Ids{"managed-1", "managed-2", "user"}));
  EXPECT_EQ(random_.bounds, std::vector<std::uint64_t>{30});  // every weight 1
}

TEST_F(AutoChoiceTest, FallbackChainWhenEveryCandidateIsExcludedOrDead) {
  // managed-9 is not offered; a and b are in scope; ru is out of scope.
  inputs_.ru = {"ru"};
  const std::vector<Server> servers{vless("a"), vless("b"), vless("managed-9"), vless("ru")};
  struct Case {
    const char* what;
    std::set<std::string> exclude, dead;
    Ids candidates;
  };
  const Case cases[] = {
      {"b dead, a excluded: the offer filter is dropped", {"a"}, {"b"}, {"managed-9"}},
      {"every in-scope server excluded or dead: all scoped servers",
       {"a", "managed-9"},
       {"b"},
       {"a", "b", "managed-9"}},
      {"only some dead: the others", {}, {"a"}, {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    inputs_.dead = c.dead;
    resolve(servers, AutoScope::foreign, c.exclude);
    EXPECT_EQ(measured(servers), c.candidates);
  }
  inputs_.dead.clear();
  EXPECT_EQ(resolve({vless("ru")}, AutoScope::foreign), std::nullopt);
  EXPECT_TRUE(measurer_.asked.empty());
}

TEST_F(AutoChoiceTest, LegacyWireGuardAndWhitelistServersAreNeverChosen) {
  // "Amsterdam Server" style: a WireGuard configuration with an id that does
  // not begin with "managed-".
  inputs_.whitelist = {"white"};
  const std::vector<Server> servers{wireGuard("imported"), vless("white"), wireGuard("managed-5")};
  EXPECT_TRUE(AutoServerChoice::isLegacyWg(wireGuard("imported")));
  EXPECT_FALSE(AutoServerChoice::isLegacyWg(wireGuard("managed-5")));
  EXPECT_FALSE(AutoServerChoice::isLegacyWg(vless("imported")));
  inputs_.offer.reset();
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-5");
  EXPECT_EQ(measured(servers), (Ids{"managed-5"}));
  EXPECT_EQ(choice_.firstInScope(servers, AutoScope::foreign, {}, std::nullopt), "managed-5");
  EXPECT_EQ(resolve({wireGuard("imported"), vless("white")}, AutoScope::foreign), std::nullopt);
  EXPECT_EQ(choice_.firstInScope({wireGuard("imported"), vless("white")}, AutoScope::foreign, {}, std::nullopt),
            std::nullopt);
  EXPECT_EQ(choice_.firstInScope(servers, AutoScope::foreign, {"managed-5"}, std::nullopt), std::nullopt);
}

TEST_F(AutoChoiceTest, TheServerRememberedForTheNetworkWinsWithoutMeasuring) {
  const std::vector<Server> servers{vless("a"), vless("b"), vless("c")};
  inputs_.key = "wifi:home";
  inputs_.remembered = {{"wifi:home", "b"}, {"wifi:work", "c"}};
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "b");
  EXPECT_TRUE(measurer_.asked.empty());
  // Not usable now (excluded), or no key: measured as usual.
  EXPECT_EQ(resolve(servers, AutoScope::foreign, {"b"}), "a");
  EXPECT_EQ(measured(servers), (Ids{"a", "c"}));
  inputs_.key.reset();
  resolve(servers, AutoScope::foreign);
  EXPECT_EQ(measurer_.asked.size(), 3u);
}

TEST_F(AutoChoiceTest, ProxyServersOnEveryThirdAttemptOrWhenRegularOnesAreDead) {
  inputs_.proxy = {"p1", "p2"};
  const std::vector<Server> servers{vless("r1"), vless("r2"), vless("r3"), vless("p1"), vless("p2")};
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(attempt);
    choice_.memory().autoAttempt = attempt;
    resolve(servers, AutoScope::all);
    EXPECT_EQ(measured(servers), (attempt % 3 == 2 ? Ids{"p1", "p2"} : Ids{"r1", "r2", "r3"}));
  }
  // Two dead regular servers in scope: proxies on every attempt.
  inputs_.dead = {"r1", "r2"};
  for (int attempt = 0; attempt < 3; ++attempt) {
    choice_.memory().autoAttempt = attempt;
    resolve(servers, AutoScope::all);
    EXPECT_EQ(measured(servers), (Ids{"p1", "p2"})) << attempt;
  }
  // One dead regular server is not enough.
  inputs_.dead = {"r1"};
  choice_.memory().autoAttempt = 0;
  resolve(servers, AutoScope::all);
  EXPECT_EQ(measured(servers), (Ids{"r2", "r3"}));
  // A group choice follows the same rule; only proxies usable: they are used.
  inputs_.groups = {{"p1", "G"}, {"p2", "G"}};
  resolve({vless("p1"), vless("p2")}, AutoScope::foreign, {}, std::string("G"));
  EXPECT_EQ(measured(servers), (Ids{"p1", "p2"}));
}

TEST_F(AutoChoiceTest, ForeignScopeSkipsGroupsThatFailedTwice) {
  inputs_.groups = {{"e1", "Europe"}, {"e2", " Europe "}, {"a1", "Asia"}};
  const std::vector<Server> servers{vless("e1"), vless("e2"), vless("a1"), vless("n1")};
  choice_.memory().groupFailures = {{"Europe", 2}, {"Asia", 1}};
  resolve(servers, AutoScope::foreign);
  EXPECT_EQ(measured(servers), (Ids{"a1", "n1"}));  // " Europe " is trimmed before the look-up
  EXPECT_EQ(choice_.memory().groupFailures.size(), 2u);

  // Every regular server in a failed group, proxies present: the proxies,
  // and the counts start afresh.
  inputs_.proxy = {"p"};
  const std::vector<Server> grouped{vless("e1"), vless("e2"), vless("p")};
  resolve(grouped, AutoScope::foreign);
  EXPECT_EQ(measured(grouped), (Ids{"p"}));
  EXPECT_TRUE(choice_.memory().groupFailures.empty());

  // No proxies: the regular servers, counts cleared.
  inputs_.proxy.clear();
  choice_.memory().groupFailures = {{"Europe", 3}};
  resolve({vless("e1"), vless("e2")}, AutoScope::foreign);
  EXPECT_EQ(measured(grouped), (Ids{"e1", "e2"}));
  EXPECT_TRUE(choice_.memory().groupFailures.empty());
}

TEST_F(AutoChoiceTest, SameAddressFallbackAfterTheLastServerFailed) {
  // The last automatic server (a VLESS one on 10.0.0.1) failed and is
  // avoided; a Hysteria2 and a service WireGuard server share its address.
  const std::vector<Server> servers{vless("last", "10.0.0.1"), vless("other", "10.0.0.2"), hysteria2("hy", "10.0.0.1"),
                                    wireGuard("managed-3", "10.0.0.1")};
  inputs_.stored = servers;
  inputs_.offer.reset();
  choice_.memory().lastAutoId = "last";
  EXPECT_EQ(resolve(servers, AutoScope::foreign, {"last"}), "managed-3");
  EXPECT_TRUE(measurer_.asked.empty());

  // Not excluded (no failure): the ordinary pick.
  resolve(servers, AutoScope::foreign);
  EXPECT_FALSE(measurer_.asked.empty());
  // Unknown to the stored list: the ordinary pick.
  inputs_.stored.clear();
  resolve(servers, AutoScope::foreign, {"last"});
  EXPECT_FALSE(measurer_.asked.empty());
}

TEST_F(AutoChoiceTest, OneServerPerAddressWithTheBestProtocolAndHighestWeight) {
  // Same address: VLESS weight 1 and Shadowsocks weight 5: only the VLESS
  // one is measured, carrying weight 5.
  const std::vector<Server> servers{shadowsocks("managed-2", "10.0.0.1"), vless("managed-1", "10.0.0.1"),
                                    tuic("managed-3", "10.0.0.3"), trojan("managed-4", "10.0.0.3")};
  inputs_.offer = QList<AppServer>{offered(1, 1), offered(2, 5), offered(3, 0), offered(4, -2)};
  measurer_.table = {{"10.0.0.1", 40}, {"10.0.0.3", 40}};
  random_.draws = {0};
  random_.bounds.clear();
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-1");
  // Two addresses measured once each: the VLESS server for 10.0.0.1 and the
  // TUIC one for 10.0.0.3 (all its weights at most 0: weight 1).
  EXPECT_EQ(measurer_.asked, (Ids{"10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(random_.bounds, std::vector<std::uint64_t>{50 + 10});
  random_.draws = {50};
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-3");
}

TEST_F(AutoChoiceTest, ADeadWireGuardStandInIsPickedOverMeasuredServers) {
  // A service WireGuard server whose TCP ping fails carries the 40 ms
  // stand-in and, being WireGuard, is the only one drawn from.
  inputs_.offer.reset();
  measurer_.table = {{"v.example", 5}, {"managed-1.example", std::nullopt}};
  const std::vector<Server> servers{vless("v"), wireGuard("managed-1")};
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "managed-1");
  // A WireGuard server marked dead is left out before any measuring.
  inputs_.dead = {"managed-1"};
  EXPECT_EQ(resolve(servers, AutoScope::foreign), "v");
}

TEST_F(AutoChoiceTest, EnginePool) {
  inputs_.whitelist = {"white"};
  inputs_.proxy = {"px"};
  inputs_.ru = {"ru"};
  const std::vector<Server> servers{vless("a"),  wireGuard("managed-1"), vless("white"), vless("px"), hysteria2("b"),
                                    vless("ru"), shadowsocks("c")};
  struct Case {
    const char* what;
    Id chosen;
    Ids pool;
  };
  const Case cases[] = {
      {"a regular server leads", "b", {"b", "a", "c"}},
      {"a WireGuard choice is not in the pool", "managed-1", {"a", "b", "c"}},
      {"a whitelist choice is not in the pool", "white", {"a", "b", "c"}},
      {"a proxy choice stands alone", "px", {"px"}},
      {"an unknown choice", "gone", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choice_.autoPoolIds(servers, std::nullopt, c.chosen, AutoScope::foreign), c.pool) << c.what;
  }
  inputs_.groups = {{"c", "G"}};
  EXPECT_EQ(choice_.autoPoolIds(servers, std::string("G"), "b", AutoScope::foreign), (Ids{"b", "c"}));
  EXPECT_EQ(choice_.autoPoolIds(servers, std::nullopt, "ru", AutoScope::russia), (Ids{"ru"}));
}

TEST_F(AutoChoiceTest, AlternativeProbeServers) {
  inputs_.proxy = {"px", "managed-9"};
  inputs_.whitelist = {"white"};
  struct Case {
    const char* what;
    std::vector<Server> servers;
    Id chosen;
    Ids alts;
  };
  const Case cases[] = {
      {"one per family in the order WireGuard, VLESS, Hysteria2",
       {vless("px"), hysteria2("h"), vless("v"), wireGuard("managed-1"), vless("v2")},
       "c",
       {"managed-1", "v", "h"}},
      {"without Hysteria2 the proxy takes the third place",
       {vless("px"), vless("v"), wireGuard("managed-1")},
       "c",
       {"managed-1", "v", "px"}},
      {"the chosen server, legacy WireGuard and whitelist servers are left out",
       {wireGuard("imported"), vless("c"), vless("white"), hysteria2("h")},
       "c",
       {"h"}},
      {"a proxy WireGuard server only as the proxy candidate", {wireGuard("managed-9"), tuic("t")}, "c", {"managed-9"}},
      {"no chosen server", {vless("v")}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choice_.computeAltProbeIds(c.servers, c.chosen, std::nullopt, AutoScope::foreign), c.alts) << c.what;
  }
}

TEST_F(AutoChoiceTest, AvailableCountFollowsTheCurrentChoice) {
  inputs_.ru = {"ru1", "ru2"};
  inputs_.nonForeign = {"home"};
  inputs_.whitelist = {"white"};
  inputs_.own = {"own"};
  inputs_.groups = {{"g1", "G"}, {"ru1", "G"}};
  inputs_.stored = {vless("a"),     vless("g1"),  vless("ru1"),          vless("ru2"),          vless("home"),
                    vless("white"), vless("own"), wireGuard("imported"), wireGuard("managed-4")};
  struct Case {
    Id choice;
    std::set<std::string> exclude;
    int count;
  };
  const Case cases[] = {
      {"__auto_foreign__", {}, 3},                           // a, g1, managed-4
      {"__auto__", {"a"}, 2},      {"__auto_all__", {}, 5},  // + ru1, ru2
      {"__auto_ru__", {"ru2"}, 1}, {"__group__:G", {}, 1},   // g1 (ru1 is not foreign)
      {"__direct__", {}, 3},       {"a", {}, 3},
      {std::nullopt, {}, 3},
  };
  for (const auto& c : cases) {
    inputs_.choice = c.choice;
    EXPECT_EQ(choice_.availableServerCount(c.exclude), c.count) << c.choice.value_or("(none)");
  }
}

}  // namespace
}  // namespace ql
