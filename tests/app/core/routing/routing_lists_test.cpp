#include "app/core/routing/routing_lists.h"

#include "app/core/routing/force_tunnel_defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <regex>

namespace ql {
namespace {

using List = std::vector<std::string>;

TEST(RoutingLists, NormDomainTrimsAndFoldsCase) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  Example.COM \t", "example.com"},
               {"\n", ""},
               {"", ""},
               {"Кремль.РФ", "кремль.рф"},
               {"\xC2\xA0Yandex.Ru", "yandex.ru"}};  // no-break space trimmed too
  for (const auto& c : cases) EXPECT_EQ(normDomain(c.in), c.out) << c.in;
}

TEST(RoutingLists, EffectiveRuDomains) {
  const struct {
    const char* name;
    List server, added, removed, expected;
  } cases[] = {
      {"user removal in upper case wins over the service list",
       {"  VK.com ", "mail.ru"},
       {"vk.com"},
       {"MAIL.RU"},
       {"vk.com"}},
      {"additions follow the service list, repeats and empties dropped",
       {"a.ru", "", "A.ru", "b.ru"},
       {"c.ru", " b.RU", "  "},
       {},
       {"a.ru", "b.ru", "c.ru"}},
      {"a removed addition stays out", {}, {"x.ru"}, {" x.ru"}, {}},
      {"nothing stored", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effectiveRuDomains(c.server, c.added, c.removed), c.expected);
  }
}

TEST(RoutingLists, ServerDomainsKeepRepeats) {
  EXPECT_EQ(normaliseServerDomains({" A.ru", "", "a.RU ", "  "}), (List{"a.ru", "a.ru"}));
}

TEST(RoutingLists, DomainEdits) {
  auto add = editRuDomains({"Old.ru", "old.ru"}, {"x.ru", " NEW.ru "}, "  New.RU ", true);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->added, (List{"old.ru", "new.ru"}));
  EXPECT_EQ(add->removed, (List{"x.ru"}));

  auto again = editRuDomains(add->added, add->removed, "new.ru", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->added, (List{"old.ru", "new.ru"}));  // not appended twice

  auto rm = editRuDomains({"a.ru", "b.ru"}, {}, "A.RU", false);
  ASSERT_TRUE(rm);
  EXPECT_EQ(rm->added, (List{"b.ru"}));
  EXPECT_EQ(rm->removed, (List{"a.ru"}));

  EXPECT_FALSE(editRuDomains({"a.ru"}, {}, "   ", true));
  EXPECT_FALSE(editRuDomains({"a.ru"}, {}, "", false));
}

TEST(RoutingLists, TypedDomainsNeedNonEmptyLabels) {
  struct Case {
    const char* domain;
    bool accepted;
  };
  const Case cases[] = {
      {"gosuslugi.ru", true},
      {"_dmarc.example.ru", true},
      {"my-site.example", true},
      {"xn--p1ai", true},
      {"localhost", true},
      {"Example.RU", true},  // the sheet folds case first; the rule itself does not care
      {"", false},
      {".", false},
      {"..", false},
      {".example.ru", false},
      {"example.ru.", false},
      {"a..b", false},
      {"a b.ru", false},
      {"a/b.ru", false},
      {"сайт.рф", false},
      {"example.ru:443", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(isAcceptableRuDomain(c.domain), c.accepted);
  }
}

TEST(RoutingLists, EffectiveRuApps) {
  const struct {
    const char* name;
    List autoList, added, removed, expected;
  } cases[] = {
      {"in both lists once", {"a.exe", "b.exe"}, {"b.exe", "c.exe"}, {}, {"a.exe", "b.exe", "c.exe"}},
      {"removal wins over an addition", {"a.exe"}, {"b.exe"}, {"b.exe"}, {"a.exe"}},
      {"exact comparison", {"A.exe"}, {"a.exe"}, {"A.EXE"}, {"A.exe", "a.exe"}},
      {"empties dropped", {"", "a"}, {""}, {}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(effectiveRuApps(c.autoList, c.added, c.removed), c.expected);
  }
}

TEST(RoutingLists, AppEditsCompareExactly) {
  auto add = editRuApps({"a", "a", "b"}, {"c", "A"}, "c", true);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->added, (List{"a", "b", "c"}));
  EXPECT_EQ(add->removed, (List{"A"}));
  auto rm = editRuApps({"a", "b"}, {}, "a", false);
  ASSERT_TRUE(rm);
  EXPECT_EQ(rm->added, (List{"b"}));
  EXPECT_EQ(rm->removed, (List{"a"}));
  EXPECT_FALSE(editRuApps({}, {}, "", true));

  // Only the list the package joins is taken as a set; the other list just
  // loses the package.
  const struct {
    const char* name;
    List added, removed;
    bool add;
    List expectedAdded, expectedRemoved;
  } cases[] = {
      {"add keeps the removals' other entries as stored", {"a", "a"}, {"x", "c", "x"}, true, {"a", "c"}, {"x", "x"}},
      {"remove keeps the additions' other entries as stored",
       {"b", "c", "b"},
       {"y", "y"},
       false,
       {"b", "b"},
       {"y", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edit = editRuApps(c.added, c.removed, "c", c.add);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->added, c.expectedAdded);
    EXPECT_EQ(edit->removed, c.expectedRemoved);
  }
}

TEST(RoutingLists, RuRouteTargetFromOlderSettings) {
  const struct {
    std::optional<std::string> mode;
    std::optional<bool> bypass;
    const char* expected;
  } cases[] = {
      {"direct", false, "__direct__"},
      {"foreignVpn", true, "__auto_foreign__"},
      {"russiaVpn", std::nullopt, "__auto_ru__"},
      {"RussiaVpn", true, "__direct__"},  // unknown mode falls through to the flag
      {"", false, "__auto_foreign__"},
      {std::nullopt, true, "__direct__"},
      {std::nullopt, false, "__auto_foreign__"},
      {std::nullopt, std::nullopt, "__direct__"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("<none>"));
    EXPECT_EQ(ruRouteTargetFromLegacy(c.mode, c.bypass), c.expected);
  }
}

TEST(RoutingLists, ForceTunnelEntriesAreTrimmed) {
  EXPECT_EQ(normaliseForceTunnel({" youtube.com ", "", "\t", "1.2.3.0/24"}), (List{"youtube.com", "1.2.3.0/24"}));
}

TEST(RoutingLists, BuiltinForceTunnelListHasTheAgreedShape) {
  const auto& list = forceTunnelDefaults();
  ASSERT_EQ(list.size(), 161u);
  EXPECT_EQ(uniqueInOrder(list).size(), list.size()) << "entries must be distinct";
  const std::regex cidr(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})/(\d{1,2}))");
  const std::regex domain(R"(([a-z0-9]([a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,})");
  int blocks = 0;
  int domains = 0;
  for (const auto& e : list) {
    std::smatch m;
    if (std::regex_match(e, m, cidr)) {
      for (int i = 1; i <= 4; ++i) EXPECT_LE(std::stoi(m[i]), 255) << e;
      EXPECT_LE(std::stoi(m[5]), 32) << e;
      ++blocks;
    } else {
      EXPECT_TRUE(std::regex_match(e, domain)) << e;
      ++domains;
    }
  }
  EXPECT_EQ(domains, 144);
  EXPECT_EQ(blocks, 17);
}

// --- reconciliation ---------------------------------------------------------

AppRouteRule direct(const std::string& p, std::int64_t uid = 0) { return {p, uid, RouteTarget::direct, std::nullopt}; }
AppRouteRule server(const std::string& p, const std::string& id, std::int64_t uid = 0) {
  return {p, uid, RouteTarget::server, id};
}
AppRouteRule block(const std::string& p) { return {p, 0, RouteTarget::block, std::nullopt}; }

TEST(RuRulesReconciliation, FollowsTheTarget) {
  const std::unordered_set<std::string> servers{"srv-a", "srv-b"};
  const struct {
    const char* name;
    List effective;
    List applied;
    std::vector<AppRouteRule> rules;
    std::string target;
    std::map<std::string, std::int64_t> uids;
    std::vector<AppRouteRule> expectedRules;
    List expectedApplied;
  } cases[] = {
      {"direct: every routed package gets a direct rule at the end, replacing the user's",
       {"bank.exe", "chrome.exe", "quilssh.exe", "mail.exe"},
       {},
       {block("bank.exe"), block("other.exe")},
       "__direct__",
       {{"bank.exe", 42}},
       {block("other.exe"), direct("bank.exe", 42), direct("mail.exe")},
       {"bank.exe", "mail.exe"}},
      {"server: rules name the server",
       {"bank.exe"},
       {"bank.exe"},
       {direct("bank.exe")},
       "srv-b",
       {},
       {server("bank.exe", "srv-b")},
       {"bank.exe"}},
      {"automatic choice: applied rules go, never-applied rules stay",
       {"bank.exe", "mail.exe"},
       {"bank.exe"},
       {direct("bank.exe"), block("mail.exe"), block("other.exe")},
       "__auto_foreign__",
       {},
       {block("mail.exe"), block("other.exe")},
       {}},
      {"an id that names no server counts as an automatic choice",
       {"bank.exe"},
       {"bank.exe"},
       {server("bank.exe", "gone")},
       "gone",
       {},
       {},
       {}},
      {"a package no longer in the list loses the rule it was given",
       {"mail.exe"},
       {"bank.exe", "mail.exe"},
       {direct("bank.exe"), direct("mail.exe"), block("x")},
       "__direct__",
       {},
       {block("x"), direct("mail.exe")},
       {"mail.exe"}},
      {"a package that became a browser is no longer routed",
       {"ru.app", "com.new.browser"},
       {"ru.app", "com.new.browser"},
       {direct("ru.app"), direct("com.new.browser")},
       "__direct__",
       {},
       {direct("ru.app")},
       {"ru.app"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = reconcileRuRules(c.effective, c.applied, c.rules, c.target, servers, c.uids);
    EXPECT_EQ(r.rules, c.expectedRules);
    EXPECT_EQ(r.applied, c.expectedApplied);
  }
}

TEST(RuRulesReconciliation, DirectThenAutomaticRestoresOnlyTheUsersOwnRules) {
  const std::unordered_set<std::string> servers{"srv"};
  const List effective{"bank.exe"};
  const std::vector<AppRouteRule> user{server("game.exe", "srv")};
  const auto first = reconcileRuRules(effective, {}, user, "__direct__", servers, {});
  EXPECT_EQ(first.rules, (std::vector<AppRouteRule>{server("game.exe", "srv"), direct("bank.exe")}));
  const auto second = reconcileRuRules(effective, first.applied, first.rules, "__auto_foreign__", servers, {});
  EXPECT_EQ(second.rules, user);
  EXPECT_TRUE(second.applied.empty());
}

// --- per-network memory -----------------------------------------------------

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

std::string memory(std::initializer_list<std::pair<std::string, nlohmann::json>> entries) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : entries) j[k] = v;
  return j.dump();
}

TEST(NetworkTransport, LookupHonoursThirtyDays) {
  const std::string stored = memory({
      {"exact30", {{"id", "s1"}, {"at", kNow - 30 * kDay}}},
      {"past30", {{"id", "s2"}, {"at", kNow - 30 * kDay - 1}}},
      {"fresh", {{"id", "s3"}, {"at", kNow - 1}}},
      {"floatAt", {{"id", "s4"}, {"at", static_cast<double>(kNow - kDay) + 0.5}}},
      {"future", {{"id", "s5"}, {"at", kNow + kDay}}},
      {"emptyId", {{"id", ""}, {"at", kNow}}},
      {"numberId", {{"id", 7}, {"at", kNow}}},
      {"noAt", {{"id", "s6"}}},
      {"notObject", "s7"},
      // Damaged stamps at the ends of the integer range: the oldest possible
      // time is long past, and a stamp beyond the signed range lies in the
      // far future, never wrapped round into the past or the other way.
      {"minAt", {{"id", "s8"}, {"at", std::numeric_limits<std::int64_t>::min()}}},
      {"hugeAt", {{"id", "s9"}, {"at", std::uint64_t{1} << 63}}},
  });
  const struct {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"exact30", "s1"},          {"past30", std::nullopt}, {"fresh", "s3"},
      {"floatAt", "s4"},          {"future", "s5"},         {"emptyId", std::nullopt},
      {"numberId", std::nullopt}, {"noAt", std::nullopt},   {"notObject", std::nullopt},
      {"missing", std::nullopt},  {"", std::nullopt},       {"minAt", std::nullopt},
      {"hugeAt", "s9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(networkTransportLookup(stored, c.key, kNow), c.expected);
  }
  EXPECT_EQ(networkTransportLookup(std::nullopt, "fresh", kNow), std::nullopt);
  EXPECT_EQ(networkTransportLookup("not json", "fresh", kNow), std::nullopt);
  // A value nested beyond reason before a good entry reads as damaged (empty),
  // never overflowing the stack while the value is copied.
  const std::string deep = R"({"odd":)" + std::string(200000, '[') + std::string(200000, ']') +
                           R"(,"fresh":{"id":"s3","at":)" + std::to_string(kNow) + "}}";
  EXPECT_EQ(networkTransportLookup(deep, "fresh", kNow), std::nullopt);
  const auto rewritten = networkTransportUpdate(deep, "net", "s1", kNow);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_EQ(nlohmann::json::parse(*rewritten), nlohmann::json::parse(memory({{"net", {{"id", "s1"}, {"at", kNow}}}})));
}

TEST(NetworkTransport, UpdatePrunesEntriesPastSixtyDays) {
  const std::string stored = memory({
      {"exact60", {{"id", "a"}, {"at", kNow - 60 * kDay}}},
      {"past60", {{"id", "b"}, {"at", kNow - 60 * kDay - 1}}},
      {"junk", 5},
      {"minAt", {{"id", "c"}, {"at", std::numeric_limits<std::int64_t>::min()}}},
  });
  const auto written = networkTransportUpdate(stored, "home", "srv", kNow);
  ASSERT_TRUE(written);
  const auto j = nlohmann::json::parse(*written);
  EXPECT_TRUE(j.contains("exact60"));
  EXPECT_FALSE(j.contains("past60"));
  EXPECT_FALSE(j.contains("junk"));
  EXPECT_FALSE(j.contains("minAt"));
  EXPECT_EQ(j["home"], (nlohmann::json{{"id", "srv"}, {"at", kNow}}));
}

TEST(NetworkTransport, UpdateWritesOnlyWhenSomethingChanges) {
  const std::string stored = memory({{"home", {{"id", "srv"}, {"at", kNow - kDay}}}});
  EXPECT_EQ(networkTransportUpdate(stored, "home", "srv", kNow), std::nullopt);
  EXPECT_EQ(networkTransportUpdate(stored, "", "srv", kNow), std::nullopt);
  EXPECT_EQ(networkTransportUpdate(stored, "home", "", kNow), std::nullopt);

  const auto other = networkTransportUpdate(stored, "home", "srv2", kNow);
  ASSERT_TRUE(other);
  EXPECT_EQ(networkTransportLookup(*other, "home", kNow), "srv2");

  const auto fromNothing = networkTransportUpdate("garbage", "cafe", "srv", kNow);
  ASSERT_TRUE(fromNothing);
  EXPECT_EQ(networkTransportLookup(*fromNothing, "cafe", kNow), "srv");
}

TEST(NetworkTransport, SameServerPastThirtyDaysIsStampedAgain) {
  // Stored 40 days ago and confirmed working again now: the memory must come
  // back into use instead of staying expired until it is pruned.
  const std::string stored = memory({{"home", {{"id", "srv"}, {"at", kNow - 40 * kDay}}}});
  ASSERT_EQ(networkTransportLookup(stored, "home", kNow), std::nullopt);
  const auto written = networkTransportUpdate(stored, "home", "srv", kNow);
  ASSERT_TRUE(written);
  EXPECT_EQ(networkTransportLookup(*written, "home", kNow), "srv");
}

// --- server groups ----------------------------------------------------------

TEST(ServerGroups, DecodeAndUpdate) {
  using Groups = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(decodeServerGroups(std::nullopt), Groups{});
  EXPECT_EQ(decodeServerGroups("[1]"), Groups{});
  EXPECT_EQ(decodeServerGroups("{bad"), Groups{});
  EXPECT_EQ(decodeServerGroups(R"({"b":"Europe","a":5,"c":null})"),
            (Groups{{"b", "Europe"}, {"a", "5"}, {"c", "null"}}));

  const std::string stored = R"({"s1":"Europe","s2":7})";
  const struct {
    const char* name;
    const char* id;
    const char* group;
    std::optional<std::string> expected;
  } cases[] = {
      {"trimmed name is stored", "s3", "  Asia ", R"({"s1":"Europe","s2":7,"s3":"Asia"})"},
      {"same name writes nothing", "s1", " Europe", std::nullopt},
      {"same text form writes nothing", "s2", "7", std::nullopt},
      {"renamed", "s1", "EU", R"({"s1":"EU","s2":7})"},
      {"empty name removes", "s1", "  ", R"({"s2":7})"},
      {"empty name without a group writes nothing", "s9", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serverGroupsUpdate(stored, c.id, c.group), c.expected);
  }
  EXPECT_EQ(serverGroupsUpdate("garbage", "s1", "A"), R"({"s1":"A"})");
}

}  // namespace
}  // namespace ql
