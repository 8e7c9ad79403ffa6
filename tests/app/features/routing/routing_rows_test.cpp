/*
 * Checks the pure functions behind the routing screens, which turn installed programs, stored
 * rules and domain lists into rows, choices and summary texts. They take plain values and return
 * plain values, so no host, store or event loop is needed here. Most tests run a table of cases,
 * with SCOPED_TRACE naming the case that failed. One string form links the first two tests: a rule
 * is shown as "default", "direct", "block" or "srv:" plus a server id, and picking such a string
 * is turned back into a change of the rules.
 */
#include "app/features/routing/routing_rows.h"

#include "app/features/routing/route_picks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ql {
namespace {

// Names are decoded as UTF-8 because one of the programs below has a Cyrillic name.
InstalledApp app(const char* package, const char* name, std::int64_t uid = 0) {
  return {QString::fromUtf8(package), QString::fromUtf8(name), uid};
}

// The uid is fixed at 0; cases that depend on a uid build the rule by hand.
AppRouteRule rule(const char* package, RouteTarget target, std::optional<std::string> server = std::nullopt) {
  return {package, 0, target, std::move(server)};
}

// Reduces rows to their package names in order, so one comparison catches a wrong order, a missing
// row and a duplicate.
std::vector<std::string> packages(const std::vector<InstalledApp>& apps) {
  std::vector<std::string> out;
  for (const InstalledApp& a : apps) out.push_back(a.packageName.toStdString());
  return out;
}

TEST(RoutingRows, ChoiceShownForARule) {
  struct Case {
    const char* what;
    std::optional<AppRouteRule> rule;
    const char* expected;
  };
  // The target decides first: useDefault shows "default" even with a server id beside it. A server
  // rule lacking an id also falls back to "default", while an id such as "s/1" is passed through
  // unchanged after "srv:".
  const std::vector<Case> cases = {
      {"no rule", std::nullopt, "default"},
      {"direct", rule("a", RouteTarget::direct), "direct"},
      {"block", rule("a", RouteTarget::block), "block"},
      {"a server", rule("a", RouteTarget::server, "s/1"), "srv:s/1"},
      {"a server rule without a server", rule("a", RouteTarget::server), "default"},
      {"useDefault", rule("a", RouteTarget::useDefault, "s1"), "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer is how the caller says that the program has no rule.
    EXPECT_EQ(ruleChoice(c.rule ? &*c.rule : nullptr), QString::fromLatin1(c.expected));
  }
}

TEST(RoutingRows, ChoiceMakesOrDropsTheRule) {
  const InstalledApp telegram = app("telegram.exe", "telegram", 12);
  struct Case {
    const char* choice;
    std::optional<RuleChange::Kind> kind;
    AppRouteRule rule;
  };
  // An empty choice yields no change at all, unlike "default", which yields a removal. "srv:" with
  // nothing after it still yields an upsert, whose server id is an empty string and not an absent
  // one.
  const std::vector<Case> cases = {
      {"", std::nullopt, {}},
      {"default", RuleChange::Kind::remove, {"telegram.exe", 12, RouteTarget::useDefault, std::nullopt}},
      {"direct", RuleChange::Kind::upsert, {"telegram.exe", 12, RouteTarget::direct, std::nullopt}},
      {"block", RuleChange::Kind::upsert, {"telegram.exe", 12, RouteTarget::block, std::nullopt}},
      {"srv:managed-7", RuleChange::Kind::upsert, {"telegram.exe", 12, RouteTarget::server, "managed-7"}},
      {"srv:", RuleChange::Kind::upsert, {"telegram.exe", 12, RouteTarget::server, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    const std::optional<RuleChange> change = ruleChangeFor(telegram, QString::fromLatin1(c.choice));
    // This has to be an ASSERT, since the lines below dereference both optionals on the strength
    // of it.
    ASSERT_EQ(change.has_value(), c.kind.has_value());
    if (!change) continue;
    EXPECT_EQ(change->kind, *c.kind);
    if (change->kind == RuleChange::Kind::upsert) {
      EXPECT_EQ(change->rule, c.rule);
    } else {
      // For a removal only the package name is compared; the rest of the rule is left open.
      EXPECT_EQ(change->rule.packageName, c.rule.packageName);
    }
  }
}

TEST(RoutingRows, PinnedProgramsFirstThenNamesIgnoringCase) {
  // "Anki" and "anki" differ only in case, and a.exe stands before ab.exe here, so a sort that did
  // not keep the order of equal names could swap them.
  const std::vector<InstalledApp> apps = {app("zoom.exe", "Zoom"), app("b.exe", "browser"),     app("a.exe", "Anki"),
                                          app("c.exe", "calc"),    app("sber.exe", "СберБанк"), app("ab.exe", "anki")};
  struct Case {
    const char* what;
    std::vector<AppRouteRule> rules;
    const char* query;
    std::vector<std::string> expected;
  };
  // In the pinning case calc (block) and Zoom (direct) come first, sorted by name between
  // themselves. The other four follow in the same name order, with the Cyrillic name after the
  // Latin ones. "ZOOM.E" can match only the package, because the shown name is just "Zoom".
  const std::vector<Case> cases = {
      {"no rules: by name, case ignored, equal names in the host's order",
       {},
       "",
       {"a.exe", "ab.exe", "b.exe", "c.exe", "zoom.exe", "sber.exe"}},
      {"direct and block rules pin, a server or useDefault rule does not",
       {rule("zoom.exe", RouteTarget::direct), rule("c.exe", RouteTarget::block),
        rule("b.exe", RouteTarget::server, "s1"), rule("a.exe", RouteTarget::useDefault)},
       "",
       {"c.exe", "zoom.exe", "a.exe", "ab.exe", "b.exe", "sber.exe"}},
      {"a search in capitals matches the name", {}, "ANK", {"a.exe", "ab.exe"}},
      {"a search matches the program", {}, "ZOOM.E", {"zoom.exe"}},
      {"a search in Cyrillic folds case", {}, "сбер", {"sber.exe"}},
      {"a search matching nothing", {}, "xyz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(packages(routingScreenRows(apps, c.rules, QString::fromUtf8(c.query))), c.expected);
  }
}

TEST(RoutingRows, Summaries) {
  // vk.exe is listed twice on purpose: the summary has to take the first name, "VK", and not "VK
  // 2".
  const std::vector<InstalledApp> listed = {app("vk.exe", "VK"), app("max.exe", "MAX"), app("vk.exe", "VK 2")};
  struct Case {
    const char* what;
    std::vector<std::string> effective;
    std::optional<std::vector<InstalledApp>> installed;
    ShownText expected;
  };
  // Each expected pair holds either a text key or a literal text, never both. The number counts
  // the remaining selected programs whether listed or not: vk.exe, max.exe and the unlisted x.exe
  // give "VK +2".
  const std::vector<Case> cases = {
      {"none", {}, listed, {"routingNotSelected", ""}},
      {"one, listed", {"max.exe"}, listed, {"", "MAX"}},
      {"three: the first's name and the others' number", {"vk.exe", "max.exe", "x.exe"}, listed, {"", "VK +2"}},
      {"the list not loaded: the program itself", {"vk.exe", "max.exe", "x.exe"}, std::nullopt, {"", "vk.exe +2"}},
      {"a program not listed", {"x.exe", "vk.exe"}, listed, {"", "x.exe +1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ruAppsSummary(c.effective, c.installed), c.expected);
  }
  EXPECT_EQ(ruSitesSummary({}), (ShownText{"routingNotSet", ""}));
  EXPECT_EQ(ruSitesSummary({"vk.com"}), (ShownText{"", "vk.com"}));
  EXPECT_EQ(ruSitesSummary({"vk.com", "ya.ru", "mail.ru"}), (ShownText{"", "vk.com +2"}));
}

TEST(RoutingRows, AppsSheetRowsPutPickedProgramsFirstOnce) {
  const std::vector<InstalledApp> listed = {app("a.exe", "Alpha"), app("tool.exe", "Tool"), app("b.exe", "Beta")};
  // tool.exe is both picked and listed, under names differing in case, so duplicates have to be
  // found by package.
  const std::vector<InstalledApp> picked = {app("new.exe", "new"), app("tool.exe", "tool")};
  EXPECT_EQ(packages(ruAppsSheetRows(picked, listed, "")),
            (std::vector<std::string>{"new.exe", "tool.exe", "a.exe", "b.exe"}));
  // The search applies to picked programs too: neither "new" nor "tool" contains an "a", so both
  // drop out, while b.exe stays through its name "Beta".
  EXPECT_EQ(packages(ruAppsSheetRows(picked, listed, "a")), (std::vector<std::string>{"a.exe", "b.exe"}));
  EXPECT_EQ(packages(ruAppsSheetRows(picked, listed, "new")), (std::vector<std::string>{"new.exe"}));
  EXPECT_TRUE(ruAppsSheetRows({}, {}, "").empty());
}

TEST(RoutingRows, SitesSheetRowsAndTheirEmptyText) {
  const std::vector<std::string> domains = {"gosuslugi.ru", "vk.com", "ya.ru"};
  struct Case {
    std::vector<std::string> effective;
    const char* query;
    std::vector<std::string> rows;
    const char* emptyKey;
  };
  // An empty list is reported as empty even when a search is typed; "miscNothingFound" appears
  // only when there were domains and the search removed them all.
  const std::vector<Case> cases = {
      {domains, "", domains, ""},
      {domains, ".ru", {"gosuslugi.ru", "ya.ru"}, ""},
      {domains, "nothing", {}, "miscNothingFound"},
      {{}, "", {}, "routingListEmpty"},
      {{}, "x", {}, "routingListEmpty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const DomainRows rows = ruSitesSheetRows(c.effective, QString::fromLatin1(c.query));
    EXPECT_EQ(rows.domains, c.rows);
    EXPECT_EQ(rows.emptyKey, QString::fromLatin1(c.emptyKey));
  }
}

// The reserved words must match in full: "__auto_other__" and the unclosed "__direct" count as
// server ids. The group form is matched by its prefix, so it is refused even with no name after
// the colon.
TEST(RoutingRows, OnlyAServerIdIsAServerChoice) {
  for (const char* v :
       {"__direct__", "__auto__", "__auto_all__", "__auto_foreign__", "__auto_ru__", "__group__:Fin", "__group__:"}) {
    EXPECT_FALSE(isServerIdChoice(v)) << v;
  }
  for (const char* v : {"s1", "managed-7", "__auto_other__", "__direct"}) {
    EXPECT_TRUE(isServerIdChoice(v)) << v;
  }
}

}  // namespace
}  // namespace ql
