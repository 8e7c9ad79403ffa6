// The routing and settings holders: what each operation stores, publishes and
// tells the host; rebuilding on a slot switch; a failed write.
#include "app/core/accounts/account_slots.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/providers/container_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace ql {
namespace {

using test::ContainerTest;

std::string show(bool b) { return b ? "true" : "false"; }
std::string show(const std::string& s) { return "'" + s + "'"; }
std::string show(const std::optional<std::string>& s) { return s ? show(*s) : "none"; }
std::string show(AdBlockMode m) { return std::string(adBlockModeName(m)); }
std::string show(ThemeMode m) { return std::string(themeModeName(m)); }
std::string show(const std::vector<std::string>& v) {
  std::string out = "[";
  for (const auto& s : v) out += (out.size() > 1 ? "," : "") + s;
  return out + "]";
}
std::string show(const std::map<std::string, std::string>& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += (out.size() > 1 ? "," : "") + k + "=" + v;
  return out + "}";
}
std::string show(const std::vector<AppRouteRule>& rules) {
  std::string out = "[";
  for (const auto& r : rules) {
    out += (out.size() > 1 ? "," : "") + r.packageName + ":" + std::string(routeTargetName(r.target));
  }
  return out + "]";
}

// Watches a holder and renders every published value.
template <typename N>
std::function<std::vector<std::string>()> record(N& holder, Subscription& sub) {
  auto seen = std::make_shared<std::vector<std::string>>();
  sub = holder.watch([seen](const auto&, const auto& v) { seen->push_back(show(v)); });
  return [seen] { return *seen; };
}

struct Row {
  const char* name;
  std::function<void(AppContainer&)> seed;  // state before the operation (may be empty)
  std::function<QCoro::Task<void>(AppContainer&, Subscription&, std::function<std::vector<std::string>()>&)> op;
  const char* key;     // the preference written
  const char* stored;  // its JSON on disk afterwards ("absent": removed)
  std::vector<std::string> published;
  QString hostMethod;  // the host call, if any
  QVariantMap hostArgs;
};

template <typename N, typename Op>
auto on(N& (SettingsServices::*holder)(), Op op) {
  return [holder, op](AppContainer& c, Subscription& sub, std::function<std::vector<std::string>()>& seen) {
    N& n = (c.settings().*holder)();
    seen = record(n, sub);
    return op(n);
  };
}

std::vector<Row> rows() {
  return {
      {"default server set",
       {},
       on(&SettingsServices::defaultServerId, [](auto& n) { return n.set("srv-1"); }),
       "quilvpn.routing.default_server.v1",
       "\"srv-1\"",
       {"'srv-1'"},
       {},
       {}},
      {"default server cleared",
       [](AppContainer& c) { test::waitFor(c.settings().routingSettings().setDefaultServerId("srv-1")); },
       on(&SettingsServices::defaultServerId, [](auto& n) { return n.set(std::nullopt); }),
       "quilvpn.routing.default_server.v1",
       "absent",
       {"none"},
       {},
       {}},
      {"rule upserted",
       [](AppContainer& c) {
         test::waitFor(c.settings().routingSettings().upsertRule({"a.exe", 0, RouteTarget::direct, std::nullopt}));
       },
       on(&SettingsServices::routingRules,
          [](auto& n) {
            return n.upsert({"a.exe", 0, RouteTarget::block, std::nullopt});
          }),
       "quilvpn.routing.rules.v1",
       R"("[{\"packageName\":\"a.exe\",\"uid\":0,\"target\":\"block\",\"serverId\":null}]")",
       {"[a.exe:block]"},
       {},
       {}},
      {"rule removed",
       [](AppContainer& c) {
         test::waitFor(c.settings().routingSettings().upsertRule({"a.exe", 0, RouteTarget::direct, std::nullopt}));
         test::waitFor(c.settings().routingSettings().upsertRule({"b.exe", 0, RouteTarget::direct, std::nullopt}));
       },
       on(&SettingsServices::routingRules, [](auto& n) { return n.remove("a.exe"); }),
       "quilvpn.routing.rules.v1",
       R"("[{\"packageName\":\"b.exe\",\"uid\":0,\"target\":\"direct\",\"serverId\":null}]")",
       {"[b.exe:direct]"},
       {},
       {}},
      {"Russian target",
       {},
       on(&SettingsServices::ruRouteTarget, [](auto& n) { return n.set("srv-ru"); }),
       "quilvpn.routing.ru_route_target.v1",
       "\"srv-ru\"",
       {"'srv-ru'"},
       {},
       {}},
      {"Russian domain added",
       {},
       on(&SettingsServices::ruDomains, [](auto& n) { return n.addDomain("example.ru"); }),
       "quilvpn.routing.ru_domains_added.v1",
       "[\"example.ru\"]",
       {"[example.ru]"},
       {},
       {}},
      {"Russian domains from the service",
       {},
       on(&SettingsServices::ruDomains,
          [](auto& n) {
            return n.setServerList({"a.ru", "b.ru"});
          }),
       "quilvpn.routing.ru_domains_server.v1",
       "[\"a.ru\",\"b.ru\"]",
       {"[a.ru,b.ru]"},
       {},
       {}},
      {"Russian domain removed",
       [](AppContainer& c) {
         test::waitFor(c.settings().routingSettings().setRuDomainsServer({"a.ru", "b.ru"}));
       },
       on(&SettingsServices::ruDomains, [](auto& n) { return n.removeDomain("a.ru"); }),
       "quilvpn.routing.ru_domains_removed.v1",
       "[\"a.ru\"]",
       {"[b.ru]"},
       {},
       {}},
      {"wide zones",
       {},
       on(&SettingsServices::ruWideDomains, [](auto& n) { return n.set(true); }),
       "quilvpn.routing.ru_wide_domains.v1",
       "true",
       {"true"},
       {},
       {}},
      {"force tunnel from the service",
       {},
       on(&SettingsServices::forceTunnel,
          [](auto& n) {
            return n.setServerList({"t.me", "10.0.0.0/8"});
          }),
       "quilvpn.routing.force_tunnel_server.v1",
       "[\"t.me\",\"10.0.0.0/8\"]",
       {"[t.me,10.0.0.0/8]"},
       {},
       {}},
      {"ad blocking",
       {},
       on(&SettingsServices::adBlockMode, [](auto& n) { return n.set(AdBlockMode::geosite); }),
       "quilvpn.routing.ad_block.v1",
       "\"geosite\"",
       {"geosite"},
       {},
       {}},
      {"kill switch",
       {},
       on(&SettingsServices::killSwitch, [](auto& n) { return n.set(true); }),
       "quilvpn.routing.kill_switch.v1",
       "true",
       {"true"},
       {},
       {}},
      {"managed id added",
       {},
       on(&SettingsServices::managedServerIds, [](auto& n) { return n.add("m-1"); }),
       "quilvpn.servers.managed.v1",
       "[\"m-1\"]",
       {"[m-1]"},
       {},
       {}},
      {"managed id added twice",
       [](AppContainer& c) { test::waitFor(c.settings().routingSettings().addManagedServerId("m-1")); },
       on(&SettingsServices::managedServerIds, [](auto& n) { return n.add("m-1"); }),
       "quilvpn.servers.managed.v1",
       "[\"m-1\"]",
       {"[m-1]"},
       {},
       {}},
      {"absent managed id removed",
       [](AppContainer& c) { test::waitFor(c.settings().routingSettings().addManagedServerId("m-1")); },
       on(&SettingsServices::managedServerIds, [](auto& n) { return n.remove("m-9"); }),
       "quilvpn.servers.managed.v1",
       "[\"m-1\"]",
       {"[m-1]"},
       {},
       {}},
      {"Russian server id",
       {},
       on(&SettingsServices::ruServerIds, [](auto& n) { return n.add("r-1"); }),
       "quilvpn.servers.ru.v1",
       "[\"r-1\"]",
       {"[r-1]"},
       {},
       {}},
      {"non-foreign id removed",
       [](AppContainer& c) {
         test::waitFor(c.settings().routingSettings().addNonForeignServerId("n-1"));
         test::waitFor(c.settings().routingSettings().addNonForeignServerId("n-2"));
       },
       on(&SettingsServices::nonForeignServerIds, [](auto& n) { return n.remove("n-1"); }),
       "quilvpn.servers.nonforeign.v1",
       "[\"n-2\"]",
       {"[n-2]"},
       {},
       {}},
      {"whitelist id",
       {},
       on(&SettingsServices::whitelistServerIds, [](auto& n) { return n.add("w-1"); }),
       "quilvpn.routing.whitelist_servers.v1",
       "[\"w-1\"]",
       {"[w-1]"},
       {},
       {}},
      {"proxy id",
       {},
       on(&SettingsServices::proxyServerIds, [](auto& n) { return n.add("p-1"); }),
       "quilvpn.routing.proxy_servers.v1",
       "[\"p-1\"]",
       {"[p-1]"},
       {},
       {}},
      {"server group set",
       {},
       on(&SettingsServices::serverGroups, [](auto& n) { return n.set("s1", "  Europe "); }),
       "quilvpn.servers.groups.v1",
       R"("{\"s1\":\"Europe\"}")",
       {"{s1=Europe}"},
       {},
       {}},
      {"blank group removes",
       [](AppContainer& c) { test::waitFor(c.settings().routingSettings().setServerGroup("s1", "Europe")); },
       on(&SettingsServices::serverGroups, [](auto& n) { return n.set("s1", "   "); }),
       "quilvpn.servers.groups.v1",
       R"("{}")",
       {"{}"},
       {},
       {}},
      {"auto-connect on",
       {},
       on(&SettingsServices::autoConnectOnLaunch,
          [](auto& n) {
            return [](QCoro::Task<std::vector<std::string>> t) -> QCoro::Task<void> {
              co_await std::move(t);
            }(n.enableExclusive());
          }),
       "quilvpn.app.auto_connect_on_launch.v1",
       "true",
       {"true"},
       {},
       {}},
      {"auto-connect off",
       [](AppContainer& c) { test::waitFor(c.settings().settingsStore().setAutoConnectOnLaunch(true)); },
       on(&SettingsServices::autoConnectOnLaunch, [](auto& n) { return n.set(false); }),
       "quilvpn.app.auto_connect_on_launch.v1",
       "false",
       {"false"},
       {},
       {}},
      {"remote access autostart",
       {},
       on(&SettingsServices::remoteAccessAutoStart, [](auto& n) { return n.set(true); }),
       "quilvpn.app.remote_access_autostart.v1",
       "true",
       {"true"},
       {},
       {}},
      {"launch on boot",
       {},
       on(&SettingsServices::launchOnBoot, [](auto& n) { return n.set(true); }),
       "quilvpn.app.launch_on_boot.v1",
       "true",
       {"true"},
       "setLaunchOnBoot",
       {{"value", true}}},
      {"launch minimised",
       {},
       on(&SettingsServices::launchMinimized, [](auto& n) { return n.set(true); }),
       "quilvpn.app.launch_minimized.v1",
       "true",
       {"true"},
       "setLaunchMinimized",
       {{"value", true}}},
      {"tray icons off",
       {},
       on(&SettingsServices::showNotification, [](auto& n) { return n.set(false); }),
       "quilvpn.app.show_notification.v1",
       "false",
       {"false"},
       "setShowNotification",
       {{"value", false}}},
      {"theme dark",
       {},
       on(&SettingsServices::appThemeMode, [](auto& n) { return n.set(ThemeMode::dark); }),
       "quilvpn.app.theme_mode.v1",
       "\"dark\"",
       {"dark"},
       {},
       {}},
      {"theme system removes the key",
       [](AppContainer& c) { test::waitFor(c.settings().appSettings().setThemeMode("light")); },
       on(&SettingsServices::appThemeMode, [](auto& n) { return n.set(ThemeMode::system); }),
       "quilvpn.app.theme_mode.v1",
       "absent",
       {"system"},
       {},
       {}},
  };
}

class SettingsHolders : public ContainerTest {};

TEST_F(SettingsHolders, EachOperationStoresThenTellsTheHostThenPublishes) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // A fresh installation per row.
    container_.reset();
    prefs_.reset();
    QFile::remove(dir_.filePath("prefs.json"));
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
    host_.clearCalls();
    AppContainer& c = container();
    if (row.seed) row.seed(c);
    Subscription sub;
    std::function<std::vector<std::string>()> seen;
    test::waitFor(row.op(c, sub, seen));
    EXPECT_EQ(seen(), row.published);
    EXPECT_EQ(stored(row.key), row.stored);
    if (row.hostMethod.isEmpty()) {
      EXPECT_TRUE(host_.calls().empty());
    } else {
      ASSERT_EQ(host_.calls().size(), 1u);
      EXPECT_EQ(host_.calls()[0].method, row.hostMethod);
      EXPECT_EQ(host_.calls()[0].args, row.hostArgs);
    }
  }
}

TEST_F(SettingsHolders, TheHostIsToldAfterTheWriteAndTheValueIsPublishedAfterTheHost) {
  host_.hold("setLaunchOnBoot");
  auto& n = container().settings().launchOnBoot();
  std::vector<bool> seen;
  auto sub = n.watch([&](bool, bool v) { seen.push_back(v); });
  auto op = n.set(true);
  ASSERT_TRUE(test::spinUntil([&] { return host_.waiting("setLaunchOnBoot") == 1; }));
  EXPECT_EQ(stored("quilvpn.app.launch_on_boot.v1"), "true");
  EXPECT_TRUE(seen.empty());
  host_.release("setLaunchOnBoot", HostOutcome::error("E", "the host refused"));  // ignored
  test::waitFor(std::move(op));
  EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(SettingsHolders, StoredValuesAreReadAtFirstUse) {
  (void)prefs_->setString("quilvpn.routing.default_server.v1", "__auto__");
  (void)prefs_->setString("quilvpn.routing.ad_block.v1", "GEOSITE");
  (void)prefs_->setString("quilvpn.app.theme_mode.v1", "dark");
  (void)prefs_->setString("quilvpn.app.locale.v1", "de");
  auto& c = container();
  EXPECT_EQ(c.settings().appLocale().value(), "de");
  EXPECT_EQ(c.settings().defaultServerId().value(), "__auto_foreign__");
  EXPECT_EQ(c.settings().adBlockMode().value(), AdBlockMode::off);
  EXPECT_EQ(c.settings().appThemeMode().value(), ThemeMode::dark);
  EXPECT_TRUE(c.settings().showNotification().value());  // true when absent
  EXPECT_EQ(c.settings().ruRouteTarget().value(), "__direct__");
}

TEST_F(SettingsHolders, TheRussianTargetIsPublishedBeforeTheRulesAreReconciled) {
  auto& c = container();
  test::waitFor(c.settings().routingSettings().setRuAppsAuto({"bank.exe"}));
  std::vector<std::string> order;
  Subscription a = c.settings().ruRouteTarget().watch([&](const auto&, const std::string& t) {
    order.push_back("target " + t + " rules " + show(c.settings().routingRules().value()));
  });
  Subscription b = c.settings().routingRules().watch(
      [&](const auto&, const auto& rules) { order.push_back("rules " + show(rules)); });
  test::waitFor(c.settings().ruRouteTarget().set("__direct__"));
  EXPECT_EQ(order, (std::vector<std::string>{"target __direct__ rules []", "rules [bank.exe:direct]"}));
}

TEST_F(SettingsHolders, SwitchingTheActiveSlotShowsThatSlotsValues) {
  seedSlots({"slot-a", "slot-b"}, "slot-a");
  auto& c = container();
  test::waitFor(c.settings().autoConnectOnLaunch().enableExclusive());
  test::waitFor(c.settings().remoteAccessAutoStart().set(true));
  std::vector<std::string> seen;
  auto s1 = c.settings().autoConnectOnLaunch().watch([&](bool, bool v) { seen.push_back("auto " + show(v)); });
  auto s2 = c.settings().remoteAccessAutoStart().watch([&](bool, bool v) { seen.push_back("remote " + show(v)); });

  test::waitFor(AccountSlots(c.settings().settingsStore()).switchActiveSlot("slot-b"));
  c.settings().refreshActiveSlotId();
  EXPECT_FALSE(c.settings().autoConnectOnLaunch().value());
  EXPECT_FALSE(c.settings().remoteAccessAutoStart().value());

  // Turning it on for slot b takes it from slot a.
  const auto lost = test::waitFor(c.settings().autoConnectOnLaunch().enableExclusive());
  EXPECT_EQ(lost, std::vector<std::string>{"slot-a"});
  test::waitFor(AccountSlots(c.settings().settingsStore()).switchActiveSlot("slot-a"));
  c.settings().refreshActiveSlotId();
  EXPECT_FALSE(c.settings().autoConnectOnLaunch().value());
  EXPECT_TRUE(c.settings().remoteAccessAutoStart().value());
}

TEST_F(SettingsHolders, AFailedWritePublishesNothingAndSkipsTheHost) {
  // A preferences file whose folder cannot be made: every write fails.
  QFile blocker(dir_.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  container_.reset();
  prefs_ = std::make_unique<PrefsStore>(dir_.filePath("blocker/prefs.json"));
  auto& c = container();
  int published = 0;
  auto s1 = c.settings().launchOnBoot().watch([&](bool, bool) { ++published; });
  auto s2 = c.settings().killSwitch().watch([&](bool, bool) { ++published; });
  auto s3 = c.settings().managedServerIds().watch([&](const auto&, const auto&) { ++published; });
  EXPECT_ANY_THROW(test::waitFor(c.settings().launchOnBoot().set(true)));
  EXPECT_ANY_THROW(test::waitFor(c.settings().killSwitch().set(true)));
  EXPECT_ANY_THROW(test::waitFor(c.settings().managedServerIds().add("m-1")));
  EXPECT_ANY_THROW(test::waitFor(c.files().setShowHiddenFiles(true)));
  EXPECT_EQ(published, 0);
  EXPECT_FALSE(c.files().showHiddenFiles().get());
  EXPECT_EQ(host_.count("setLaunchOnBoot"), 0);
  EXPECT_FALSE(c.settings().launchOnBoot().value());
  EXPECT_TRUE(c.settings().managedServerIds().value().empty());
  container_.reset();
  prefs_.reset();  // nothing left to write on exit
}

}  // namespace
}  // namespace ql
