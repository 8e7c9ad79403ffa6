/*
 * Drives RoutingSettings over a settings store backed by a real preferences file, covering domain
 * and app lists, route rules, server sets, groups, remembered networks and mock locations. The
 * tests change values through the edit calls, or plant raw text under a key through prefs(), then
 * compare what the getters give back with what is stored. Where persistence matters, reopen()
 * flushes and rebuilds the store, so a new settings object has to be made from it afterwards. The
 * edit calls give back tasks, which wait() runs to their end, passing on what they throw.
 */
#include "app/core/settings/routing_settings.h"

#include "app/core/routing/force_tunnel_defaults.h"
#include "app/core/settings/setting_list.h"
#include "settings_fixture.h"

#include <nlohmann/json.hpp>

namespace ql {
namespace {

using List = std::vector<std::string>;
using test::wait;

// One day in milliseconds, 24 * 3600 * 1000, the unit in which the manual clock is moved.
constexpr std::int64_t kDay = 86'400'000;

class RoutingSettingsTest : public test::SettingsTest {
 protected:
  // Binds to the store that exists at the time of the call. reopen() destroys that store, so an
  // object taken earlier must not be used after it.
  RoutingSettings settings() { return RoutingSettings(repo()); }
};

TEST_F(RoutingSettingsTest, RuDomainEditsPersistAndShapeTheEffectiveList) {
  auto s = settings();
  // Entries are trimmed and lower-cased and blank ones dropped, but repeats stay: "mail.ru" and
  // "MAIL.ru" both end up as "mail.ru" in the list read back.
  wait(s.setRuDomainsServer({"  VK.com ", "", "mail.ru", "MAIL.ru"}));
  EXPECT_EQ(s.getRuDomainsServer(), (List{"vk.com", "mail.ru", "mail.ru"}));
  // The removal is normalised in the same way as the list, so " MAIL.RU" matches, and this one
  // removal hides both stored copies.
  wait(s.removeRuDomain(" MAIL.RU"));
  wait(s.addRuDomain("  Ozon.RU  "));
  wait(s.addRuDomain("   "));  // changes nothing

  reopen();
  auto again = settings();
  EXPECT_EQ(again.getRuDomainsAdded(), (List{"ozon.ru"}));
  EXPECT_EQ(again.getRuDomainsRemoved(), (List{"mail.ru"}));
  // The server list {vk.com, mail.ru, mail.ru} less the removed mail.ru leaves vk.com, and the
  // user's own additions follow it.
  EXPECT_EQ(again.getEffectiveRuDomains(), (List{"vk.com", "ozon.ru"}));

  wait(again.addRuDomain("mail.ru"));  // the user takes the removal back
  EXPECT_EQ(again.getRuDomainsRemoved(), List{});
  // mail.ru returns at its place in the server list, ahead of ozon.ru, and appears once although
  // the server list holds it twice.
  EXPECT_EQ(again.getEffectiveRuDomains(), (List{"vk.com", "mail.ru", "ozon.ru"}));
}

TEST_F(RoutingSettingsTest, ServiceListsFallBackToTheOlderKeys) {
  (void)prefs().setStringList("quilvpn.routing.ru_domains.v1", {"old.ru"});
  (void)prefs().setStringList("quilvpn.routing.ru_bypass_packages.v1", {"old.exe"});
  auto s = settings();
  // Nothing has been written under the newer keys yet, so both getters answer from the older ones.
  EXPECT_EQ(s.getRuDomainsServer(), (List{"old.ru"}));
  EXPECT_EQ(s.getRuAppsAuto(), (List{"old.exe"}));
  // An empty list under the new key counts as present.
  wait(s.setRuDomainsServer({}));
  wait(s.setRuAppsAuto({}));
  EXPECT_EQ(s.getRuDomainsServer(), List{});
  EXPECT_EQ(s.getRuAppsAuto(), List{});
  // The older key is only a source for reading: the edit above went to the newer key and left this
  // list as it was.
  EXPECT_EQ(prefs().getStringList("quilvpn.routing.ru_domains.v1"), (List{"old.ru"}));
}

TEST_F(RoutingSettingsTest, RuAppEdits) {
  auto s = settings();
  wait(s.setRuAppsAuto({"a.exe", "b.exe"}));
  // b.exe is already on the automatic list. The addition is recorded all the same, yet the
  // effective list shows it once.
  wait(s.addRuApp("b.exe"));
  wait(s.addRuApp("c.exe"));
  wait(s.addRuApp(""));
  EXPECT_EQ(s.getEffectiveRuApps(), (List{"a.exe", "b.exe", "c.exe"}));
  wait(s.removeRuApp("c.exe"));  // added earlier, removed later: gone
  wait(s.removeRuApp("a.exe"));
  EXPECT_EQ(s.getRuAppsAdded(), (List{"b.exe"}));
  // A removal is recorded even for c.exe, which was never on the automatic list, and the order is
  // that of the removals.
  EXPECT_EQ(s.getRuAppsRemoved(), (List{"c.exe", "a.exe"}));
  // {a.exe, b.exe} less {c.exe, a.exe} leaves b.exe, and the added b.exe does not repeat it.
  EXPECT_EQ(s.getEffectiveRuApps(), (List{"b.exe"}));
}

TEST_F(RoutingSettingsTest, RuleEditsAndTheirFormatErrors) {
  auto s = settings();
  EXPECT_TRUE(s.getRules().empty());
  wait(s.upsertRule({"a", 1, RouteTarget::block, std::nullopt}));
  wait(s.upsertRule({"b", 2, RouteTarget::server, "srv"}));
  // The package name identifies a rule. Writing "a" again replaces its uid and target and moves it
  // to the end, behind "b", so the expected order is b, a.
  const auto afterUpsert = wait(s.upsertRule({"a", 3, RouteTarget::direct, std::nullopt}));
  const std::vector<AppRouteRule> expected{{"b", 2, RouteTarget::server, "srv"},
                                           {"a", 3, RouteTarget::direct, std::nullopt}};
  EXPECT_EQ(afterUpsert, expected);
  reopen();
  auto s2 = settings();
  EXPECT_EQ(s2.getRules(), expected);
  // Edits return the list as it stands after the change, here the single rule left for "a".
  EXPECT_EQ(wait(s2.removeRule("b")), (std::vector<AppRouteRule>{expected[1]}));

  // One undecodable rule: the strict read and every edit fail, and nothing
  // is rewritten; the connect-time read keeps the good rule and says why.
  const std::string bad = R"([{"packageName":"a","uid":3,"target":"direct","serverId":null},{"packageName":"x"}])";
  (void)prefs().setString("quilvpn.routing.rules.v1", bad);
  EXPECT_THROW(s2.getRules(), FormatError);
  EXPECT_THROW(wait(s2.upsertRule({"c", 0, RouteTarget::block, std::nullopt})), RouteRulesFormatError);
  EXPECT_THROW(wait(s2.removeRule("a")), RouteRulesFormatError);
  EXPECT_THROW(wait(s2.reconcileRuAppRules("__direct__", {}, {})), RouteRulesFormatError);
  // The stored text must be unchanged to the last character: an edit that wrote back only the
  // readable rules would silently lose the other one.
  EXPECT_EQ(prefs().getString("quilvpn.routing.rules.v1"), bad);

  List notes;
  EXPECT_EQ(s2.getRulesSkippingBad(&notes), (std::vector<AppRouteRule>{expected[1]}));
  // One note for the one skipped rule, "x", which has neither uid nor target.
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(RoutingSettingsTest, ReconciliationThroughTheStore) {
  auto s = settings();
  wait(s.setRuAppsAuto({"bank.exe", "chrome.exe"}));
  wait(s.addRuApp("mail.exe"));
  // bank.exe is on the automatic list and also has a rule set by hand, while game.exe is on
  // neither app list. Reconciliation has to treat the two differently.
  wait(s.upsertRule({"bank.exe", 0, RouteTarget::block, std::nullopt}));
  wait(s.upsertRule({"game.exe", 0, RouteTarget::server, "srv-a"}));

  const std::unordered_set<std::string> servers{"srv-a", "srv-b"};
  auto rules = wait(s.reconcileRuAppRules("__direct__", servers, {{"mail.exe", 7}}));
  // The rule for game.exe is kept and comes first, then the app rules in the order of the
  // effective list. The block on bank.exe gives way to the direct target, mail.exe takes uid 7
  // from the map, and chrome.exe gets no rule although it is on the automatic list.
  const std::vector<AppRouteRule> direct{{"game.exe", 0, RouteTarget::server, "srv-a"},
                                         {"bank.exe", 0, RouteTarget::direct, std::nullopt},
                                         {"mail.exe", 7, RouteTarget::direct, std::nullopt}};
  EXPECT_EQ(rules, direct);
  EXPECT_EQ(s.getRules(), direct);
  // Records which packages got their rule from reconciliation, so the next run can replace or
  // withdraw just those.
  EXPECT_EQ(s.getRuRuleApplied(), (List{"bank.exe", "mail.exe"}));

  rules = wait(s.reconcileRuAppRules("srv-b", servers, {}));
  // With an empty uid map the rule goes back to uid 0, so the 7 of the previous run is not carried
  // over.
  EXPECT_EQ(rules.back(), (AppRouteRule{"mail.exe", 0, RouteTarget::server, "srv-b"}));

  // This target needs no rules per app: the applied ones are withdrawn and their record is
  // emptied. The block that bank.exe had at first does not come back.
  rules = wait(s.reconcileRuAppRules("__auto_foreign__", servers, {}));
  EXPECT_EQ(rules, (std::vector<AppRouteRule>{direct[0]}));
  EXPECT_EQ(s.getRuRuleApplied(), List{});
  reopen();
  EXPECT_EQ(settings().getRules(), (std::vector<AppRouteRule>{direct[0]}));
}

// Edits started back to back, before either is durable, must build on each
// other: every read-modify-write does its read and its in-memory change
// before it first waits.
TEST_F(RoutingSettingsTest, OverlappingEditsDoNotLoseEachOther) {
  auto s = settings();
  // A QCoro task starts running as soon as it is called, so each edit has reached its first wait
  // by the time the next one begins. Waiting inside this sequence would remove the overlap under
  // test.
  std::vector<QCoro::Task<void>> edits;
  edits.push_back(s.addRuDomain("a.ru"));
  edits.push_back(s.addRuDomain("b.ru"));
  edits.push_back(s.addRuApp("a.exe"));
  edits.push_back(s.removeRuApp("b.exe"));
  edits.push_back(s.addManagedServerId("s1"));
  edits.push_back(s.addManagedServerId("s2"));
  edits.push_back(s.setServerGroup("s1", "EU"));
  edits.push_back(s.setServerGroup("s2", "Asia"));
  edits.push_back(s.setNetworkTransport("home", "s1"));
  edits.push_back(s.setNetworkTransport("office", "s2"));
  // These two tasks carry a rule list as their result, so they cannot join the vector of tasks
  // without one.
  auto upsertA = s.upsertRule({"a.exe", 0, RouteTarget::block, std::nullopt});
  auto upsertB = s.upsertRule({"b.exe", 0, RouteTarget::direct, std::nullopt});
  for (auto& e : edits) wait(std::move(e));
  wait(std::move(upsertA));
  wait(std::move(upsertB));

  reopen();
  auto after = settings();
  // Had the second edit read the list before the first changed it, only "b.ru" would be here. The
  // other pairs below work the same way.
  EXPECT_EQ(after.getRuDomainsAdded(), (List{"a.ru", "b.ru"}));
  EXPECT_EQ(after.getRuAppsAdded(), (List{"a.exe"}));
  EXPECT_EQ(after.getRuAppsRemoved(), (List{"b.exe"}));
  EXPECT_EQ(after.getManagedServerIds(), (List{"s1", "s2"}));
  EXPECT_EQ(after.getServerGroups(), (std::map<std::string, std::string>{{"s1", "EU"}, {"s2", "Asia"}}));
  EXPECT_EQ(after.getNetworkTransport("home"), "s1");
  EXPECT_EQ(after.getNetworkTransport("office"), "s2");
  EXPECT_EQ(after.getRules().size(), 2u);
}

TEST_F(RoutingSettingsTest, RuRouteTargetComesFromTheOlderKeysUntilOneIsStored) {
  // A known mode wins over the bypass flag: foreignVpn gives "__auto_foreign__" even with bypass
  // set. Without a mode, a bypass of false gives "__auto_foreign__", and true or no flag at all
  // gives "__direct__".
  const struct {
    std::optional<std::string> mode;
    std::optional<bool> bypass;
    const char* expected;
  } cases[] = {
      {"russiaVpn", std::nullopt, "__auto_ru__"}, {"foreignVpn", true, "__auto_foreign__"},
      {"unknown", false, "__auto_foreign__"},     {std::nullopt, false, "__auto_foreign__"},
      {std::nullopt, true, "__direct__"},         {std::nullopt, std::nullopt, "__direct__"},
  };
  // The cases share one preferences file, so the three keys are cleared at the start of each turn,
  // or an earlier case would leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("<none>"));
    (void)prefs().remove("quilvpn.routing.ru_route_target.v1");
    (void)prefs().remove("quilvpn.routing.russia_route_mode.v1");
    (void)prefs().remove("quilvpn.routing.bypass_russia.v1");
    if (c.mode) (void)prefs().setString("quilvpn.routing.russia_route_mode.v1", *c.mode);
    if (c.bypass) (void)prefs().setBool("quilvpn.routing.bypass_russia.v1", *c.bypass);
    EXPECT_EQ(settings().getRuRouteTarget(), c.expected);
    EXPECT_FALSE(prefs().contains("quilvpn.routing.ru_route_target.v1"));  // nothing written
  }
  wait(settings().setRuRouteTarget("srv-9"));
  EXPECT_EQ(settings().getRuRouteTarget(), "srv-9");
}

TEST_F(RoutingSettingsTest, AdBlockKillSwitchAndForceTunnel) {
  auto s = settings();
  EXPECT_EQ(s.getAdBlockMode(), AdBlockMode::off);
  wait(s.setAdBlockMode(AdBlockMode::builtinDomains));
  EXPECT_EQ(prefs().getString("quilvpn.routing.ad_block.v1"), "builtinDomains");
  EXPECT_EQ(s.getAdBlockMode(), AdBlockMode::builtinDomains);
  (void)prefs().setString("quilvpn.routing.ad_block.v1", "dns");
  // A stored name that is not a known mode reads as off instead of failing.
  EXPECT_EQ(s.getAdBlockMode(), AdBlockMode::off);

  EXPECT_FALSE(repo().get(settings::kKillSwitch));
  // The store's set() returns a write, not a QCoro task, so it is wrapped before wait() can take
  // it.
  wait(test::awaitWrite(repo().set(settings::kKillSwitch, true)));
  EXPECT_EQ(prefs().getBool("quilvpn.routing.kill_switch.v1"), true);
  EXPECT_TRUE(repo().get(settings::kKillSwitch));

  // With no list stored, the built-in defaults apply.
  EXPECT_EQ(s.getForceTunnel(), forceTunnelDefaults());
  wait(s.setForceTunnelServer({" example.com ", "", "10.0.0.0/8"}));
  EXPECT_EQ(s.getForceTunnel(), (List{"example.com", "10.0.0.0/8"}));
  wait(s.setForceTunnelServer({"  "}));
  // Only a blank was stored, which leaves nothing after trimming, so the built-in list applies
  // again. Its length is fixed here: adding or dropping a default entry means changing this
  // number.
  EXPECT_EQ(s.getForceTunnel().size(), 161u);
}

TEST_F(RoutingSettingsTest, ServerIdSetsKeepOrderWithoutRepeats) {
  using Get = std::vector<std::string> (RoutingSettings::*)() const;
  using Edit = QCoro::Task<void> (RoutingSettings::*)(std::string);
  // Pointers to members let the five sets, which differ only in key and methods, go through the
  // same steps.
  const struct {
    const char* key;
    Get get;
    Edit add;
    Edit remove;
  } sets[] = {
      {"quilvpn.servers.managed.v1", &RoutingSettings::getManagedServerIds, &RoutingSettings::addManagedServerId,
       &RoutingSettings::removeManagedServerId},
      {"quilvpn.servers.nonforeign.v1", &RoutingSettings::getNonForeignServerIds,
       &RoutingSettings::addNonForeignServerId, &RoutingSettings::removeNonForeignServerId},
      {"quilvpn.servers.ru.v1", &RoutingSettings::getRuServerIds, &RoutingSettings::addRuServerId,
       &RoutingSettings::removeRuServerId},
      {"quilvpn.routing.proxy_servers.v1", &RoutingSettings::getProxyServerIds, &RoutingSettings::addProxyServerId,
       &RoutingSettings::removeProxyServerId},
      {"quilvpn.routing.whitelist_servers.v1", &RoutingSettings::getWhitelistServerIds,
       &RoutingSettings::addWhitelistServerId, &RoutingSettings::removeWhitelistServerId},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.key);
    auto s = settings();
    EXPECT_EQ((s.*set.get)(), List{});
    (void)prefs().setStringList(set.key, {"b", "a", "b"});
    // Repeats in the stored list are dropped on reading, and the first place of each identifier is
    // kept.
    EXPECT_EQ((s.*set.get)(), (List{"b", "a"}));
    wait((s.*set.add)("c"));
    wait((s.*set.add)("a"));
    wait((s.*set.remove)("b"));
    wait((s.*set.remove)("zz"));
    // From b, a: adding c gives b, a, c; adding a changes nothing; removing b leaves a, c;
    // removing the unknown zz changes nothing. The raw key is read to show that the second b has
    // left the file's list too.
    EXPECT_EQ(prefs().getStringList(set.key), (List{"a", "c"}));
  }
}

TEST_F(RoutingSettingsTest, ServerGroups) {
  auto s = settings();
  wait(s.setServerGroup("s1", "  Europe "));
  wait(s.setServerGroup("s2", "Asia"));
  EXPECT_EQ(s.getServerGroups(), (std::map<std::string, std::string>{{"s1", "Europe"}, {"s2", "Asia"}}));
  const auto before = prefs().getString("quilvpn.servers.groups.v1");
  wait(s.setServerGroup("s3", ""));
  // A blank group for a server that has none must leave the stored text exactly as it was.
  EXPECT_EQ(prefs().getString("quilvpn.servers.groups.v1"), before);
  // A name that is blank after trimming takes the server out of the map instead of storing an
  // empty group.
  wait(s.setServerGroup("s1", " "));
  EXPECT_EQ(s.getServerGroups(), (std::map<std::string, std::string>{{"s2", "Asia"}}));
  (void)prefs().setString("quilvpn.servers.groups.v1", "[\"not a map\"]");
  // Valid JSON of the wrong shape reads as no groups and does not throw.
  EXPECT_TRUE(s.getServerGroups().empty());
}

TEST_F(RoutingSettingsTest, NetworkMemoryFollowsTheClock) {
  auto s = settings();
  wait(s.setNetworkTransport("home", "srv-1"));
  // "home" is remembered at day 0 and "office" at day 10, so their limits are reached at different
  // times.
  clock_.advance(10 * kDay);
  wait(s.setNetworkTransport("office", "srv-2"));

  clock_.advance(20 * kDay);  // "home" is exactly 30 days old
  EXPECT_EQ(s.getNetworkTransport("home"), "srv-1");
  // The limit of 30 days is inclusive: one millisecond more and "home" is no longer returned,
  // while "office" is only 20 days old.
  clock_.advance(1);
  EXPECT_EQ(s.getNetworkTransport("home"), std::nullopt);
  EXPECT_EQ(s.getNetworkTransport("office"), "srv-2");
  EXPECT_EQ(s.getNetworkTransport(""), std::nullopt);

  clock_.advance(30 * kDay - 1);  // "home" exactly 60 days old: kept at the next write
  wait(s.setNetworkTransport("cafe", "srv-3"));
  // The raw JSON is examined because the getter already hides entries older than 30 days, whether
  // or not they are still stored.
  auto stored = nlohmann::json::parse(*prefs().getString("quilvpn.net.transport.v1"));
  EXPECT_TRUE(stored.contains("home"));
  clock_.advance(1);  // now past 60 days: dropped by the write of another network
  wait(s.setNetworkTransport("cafe", "srv-4"));
  stored = nlohmann::json::parse(*prefs().getString("quilvpn.net.transport.v1"));
  EXPECT_FALSE(stored.contains("home"));
  // "office" is now just over 50 days old: too old to be returned, but not yet old enough to be
  // dropped.
  EXPECT_TRUE(stored.contains("office"));
  EXPECT_EQ(s.getNetworkTransport("cafe"), "srv-4");
}

TEST_F(RoutingSettingsTest, SelectedServerManualStopAndProvisioning) {
  auto s = settings();
  EXPECT_EQ(s.getDefaultServerId(), std::nullopt);
  (void)prefs().setString("quilvpn.routing.default_server.v1", "__auto__");
  // The older value "__auto__" is translated on reading.
  EXPECT_EQ(s.getDefaultServerId(), "__auto_foreign__");
  wait(s.setDefaultServerId("srv"));
  EXPECT_EQ(s.getDefaultServerId(), "srv");
  wait(s.setDefaultServerId(std::nullopt));
  EXPECT_FALSE(prefs().contains("quilvpn.routing.default_server.v1"));

  wait(s.setLastAutoResolvedId("srv-2"));
  EXPECT_EQ(s.getLastAutoResolvedId(), "srv-2");
  // An empty identifier removes the key, just as passing nothing does for the default server.
  wait(s.setLastAutoResolvedId(""));
  EXPECT_FALSE(prefs().contains("quilvpn.auto.lastResolvedId.v1"));

  EXPECT_FALSE(s.getManualStop());
  wait(s.setManualStop(true));
  EXPECT_TRUE(s.getManualStop());
  EXPECT_FALSE(s.getAmsterdamProvisioned());
  wait(s.setAmsterdamProvisioned());
  EXPECT_TRUE(s.getAmsterdamProvisioned());
}

TEST_F(RoutingSettingsTest, MockLocations) {
  auto s = settings();
  const MockLocation paris{"Paris", 48.8566, 2.3522};
  wait(s.setActiveMock(paris));
  // Compared for exact equality, so the coordinates must come through their stored text without
  // loss.
  EXPECT_EQ(s.getActiveMock(), paris);
  wait(s.setActiveMock(std::nullopt));
  EXPECT_FALSE(prefs().contains("quilvpn.mock.active.v1"));
  (void)prefs().setString("quilvpn.mock.active.v1", "{oops");
  // Text that cannot be parsed reads as no active location.
  EXPECT_EQ(s.getActiveMock(), std::nullopt);

  wait(s.setMockFavorites({paris, {"", -33.9, 151.2}}));
  auto texts = *prefs().getStringList("quilvpn.mock.favorites.v1");
  // An assertion that ends the test, because the insertion at begin() + 1 needs a list that is not
  // empty.
  ASSERT_EQ(texts.size(), 2u);
  texts.insert(texts.begin() + 1, "garbage");
  (void)prefs().setStringList("quilvpn.mock.favorites.v1", texts);
  // The bad entry between two good ones is skipped alone, and a favourite with an empty name is
  // still valid.
  EXPECT_EQ(s.getMockFavorites(), (std::vector<MockLocation>{paris, {"", -33.9, 151.2}}));
}

}  // namespace
}  // namespace ql
