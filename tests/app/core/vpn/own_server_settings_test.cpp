/*
 * Checks the rules for the user's own servers: how subnet entries are parsed, which servers stay
 * in the pool, which target a picker starts with, and how the stored settings are read. The first
 * three are tested as plain functions on literal values. The last test writes settings through one
 * preferences store and reads them through a second one on the same file, so the values must
 * survive on disk. It also runs subnet entries through the store, where the parsing rules of the
 * first test apply again.
 */
#include "app/core/vpn/own_server_settings.h"

#include "app/core/settings/setting_list.h"
#include "app/core/storage/prefs_store.h"
#include "builder_fixtures.h"
#include "tests/support/coro_wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(OwnServerSettings, HomeLanSubnetEntries) {
  const auto map =
      parseHomeLanSubnets({"a=192.168.1.0/24", "no-separator", "=10.0.0.0/8", "b=", "c=x=y", "a=192.168.2.0/24", ""});
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "192.168.2.0/24"}, {"b", ""}, {"c", "x=y"}}));
  EXPECT_TRUE(parseHomeLanSubnets({}).empty());
}

// Keeps the list's order, so the comparisons below check the order of the servers as well as the
// selection.
std::vector<std::string> idsOf(const std::vector<Server>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id());
  return out;
}

TEST(OwnServerSettings, ServersForMyServerMode) {
  const std::vector<Server> servers = {vless("own1"), trojan("x"), wireGuard("own2"), vless("y")};
  // The ids are in another order than the servers, and "gone" matches none of them. The results
  // must follow the server list and ignore the unknown id.
  const std::vector<std::string> mine = {"own2", "own1", "gone"};
  struct Case {
    const char* name;
    std::optional<std::string> homeRoute;
    std::optional<std::string> choice;
    std::vector<std::string> expected;
  };
  // Own servers are dropped only when the choice is "__auto_foreign__" and there is no home route:
  // own1 and own2 go, x and y stay. Changing either condition brings back the full list.
  const std::vector<Case> cases = {
      {"foreign pool without home route drops own servers", std::nullopt, "__auto_foreign__", {"x", "y"}},
      {"a home route keeps everything", "own1", "__auto_foreign__", {"own1", "x", "own2", "y"}},
      {"other automatic choices keep everything", std::nullopt, "__auto__", {"own1", "x", "own2", "y"}},
      {"no choice keeps everything", std::nullopt, std::nullopt, {"own1", "x", "own2", "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(serversForMyServerMode(c.homeRoute, c.choice, mine, servers)), c.expected);
  }
}

TEST(OwnServerSettings, PickerDefaultTarget) {
  using Id = std::optional<std::string>;
  struct Case {
    const char* what;
    Id homeRoute;
    Id choice;
    std::string target;
  };
  const std::vector<std::string> own{"home", "cottage"};
  // The rows fix an order of precedence. A chosen own server comes first, then a home route that
  // is still in the own list. After that, no choice at all gives the first own server, "home", and
  // any other choice gives "__auto_foreign__".
  const Case cases[] = {
      {"a chosen own server wins over the home route", "home", "cottage", "cottage"},
      {"a foreign choice with an own home route", "cottage", "foreign-1", "cottage"},
      {"an automatic choice with an own home route", "home", "__auto_foreign__", "home"},
      {"nothing chosen, no home route", std::nullopt, std::nullopt, "home"},
      {"nothing chosen, a home route that is no longer own", "gone", std::nullopt, "home"},
      {"a foreign choice, no home route", std::nullopt, "foreign-1", "__auto_foreign__"},
      {"the automatic choice, no home route", std::nullopt, "__auto_foreign__", "__auto_foreign__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(myServerPickerDefaultTarget(c.homeRoute, c.choice, own), c.target);
  }
  // The exception is caught by hand because its text is checked too. FAIL() covers the case where
  // nothing is thrown.
  try {
    (void)myServerPickerDefaultTarget(std::nullopt, std::nullopt, {});
    FAIL() << "an empty list was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "ownServerIds: must not be empty");
  }
}

TEST(OwnServerSettings, ReadersOverThePreferencesStore) {
  // Declared before the stores, so the folder is removed after they are destroyed.
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.json");
  {
    PrefsStore prefs(path);
    // Nothing stored yet.
    EXPECT_EQ(homeRouteServerId(prefs), std::nullopt);
    EXPECT_TRUE(myServerIds(prefs).empty());
    EXPECT_TRUE(internetRouteServerIds(prefs).empty());
    EXPECT_TRUE(homeLanSubnets(prefs).empty());

    // Each write is waited for, so it has finished before the next one starts and before the store
    // goes out of scope.
    waitFor(prefs.setString(std::string(settings::kSelfServerHomeRoute.key), "own-1"));
    waitFor(prefs.setStringList(std::string(settings::kSelfServerMyServerIds.key), {"own-1", "own-2"}));
    // Stored in the opposite order to the own servers, to show that the list comes back as written
    // and is not sorted.
    waitFor(prefs.setStringList(std::string(settings::kSelfServerInternetRouteIds.key), {"own-2", "own-1"}));
    waitFor(prefs.setStringList(std::string(settings::kSelfServerLanSubnets.key),
                                {"own-1=192.168.1.0/24", "junk", "own-1=192.168.8.0/24"}));
  }
  // Read back from the file by a new store, as at the next start.
  PrefsStore prefs(path);
  EXPECT_EQ(homeRouteServerId(prefs), "own-1");
  EXPECT_EQ(myServerIds(prefs), (std::vector<std::string>{"own-1", "own-2"}));
  EXPECT_EQ(internetRouteServerIds(prefs), (std::vector<std::string>{"own-2", "own-1"}));
  EXPECT_EQ(homeLanSubnets(prefs), (std::map<std::string, std::string>{{"own-1", "192.168.8.0/24"}}));

  // A value of another kind reads as absent instead of failing.
  waitFor(prefs.setBool(std::string(settings::kSelfServerHomeRoute.key), true));
  // A single string must not be taken for a list with one item.
  waitFor(prefs.setString(std::string(settings::kSelfServerMyServerIds.key), "own-1"));
  EXPECT_EQ(homeRouteServerId(prefs), std::nullopt);
  EXPECT_TRUE(myServerIds(prefs).empty());
}

}  // namespace
}  // namespace ql::test
