#include "app/core/settings/routing_settings.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "controller_fixture.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// Builds one entry in the shape of the host's getInstalledApps reply, with the package name
// doubling as the display name.
QVariantMap program(const QString& name, qint64 uid = 0) {
  return {{"packageName", name}, {"appName", name}, {"uid", uid}, {"isSystem", false}};
}

struct RecomputeCase {
  const char* name;
  std::optional<std::vector<std::string>> catalogue;  // none: the request fails
  std::optional<QVariantList> installed;              // none: the host fails
  std::vector<std::string> storedAuto;
  // The size of the resulting effective list, or -1 when the host could not list its programs.
  int expectedCount;
  std::vector<std::string> expectedAuto;
};

class RuAppsBypassTest : public ContainerTest {
 protected:
  RuAppsBypassTest() { (void)prefs_->setString("quilvpn.routing.ru_route_target.v1", "__direct__"); }
};

TEST_F(RuAppsBypassTest, RecomputeTable) {
  // In the first row old-installed.exe is installed but not detected, so it is dropped, while
  // gone.exe is not installed and stays. With the two fixed names that makes 3. In the fourth row
  // gone.exe is installed and undetected, and the blank and the repeated vk.exe collapse, so one
  // name plus the fixed two is again 3.
  const std::vector<RecomputeCase> cases{
      {"catalogue fails: installed programs are not detected, uninstalled entries and the fixed two stay",
       std::nullopt,
       QVariantList{program("vk.exe"), program("old-installed.exe")},
       {"old-installed.exe", "gone.exe"},
       3,
       {"gone.exe", "max.exe", "max-service.exe"}},
      {"host fails: -1 and nothing changes",
       std::vector<std::string>{"vk.exe"},
       std::nullopt,
       {"kept.exe"},
       -1,
       {"kept.exe"}},
      {"uninstalled apps are kept, new ones appended",
       std::vector<std::string>{"vk.exe", "old.exe"},
       QVariantList{program("vk.exe", 7), program("notepad.exe")},
       {"old.exe"},
       4,
       {"old.exe", "vk.exe", "max.exe", "max-service.exe"}},
      {"apps no longer detected are dropped",
       std::vector<std::string>{"vk.exe"},
       QVariantList{program("gone.exe"), program("vk.exe")},
       {"gone.exe", "", "vk.exe", "vk.exe"},
       3,
       {"vk.exe", "max.exe", "max-service.exe"}},
      {"browsers and home-network clients are never detected",
       std::vector<std::string>{"com.yandex.browser", "RU.QUILCHAT.QUILSSH"},
       QVariantList{program("com.yandex.browser"), program("RU.QUILCHAT.QUILSSH"), program("max.exe")},
       {},
       2,
       {"max.exe", "max-service.exe"}},
      {"an empty installed list keeps the stored list",
       std::vector<std::string>{"vk.exe"},
       QVariantList{},
       {"vk.exe"},
       3,
       {"vk.exe", "max.exe", "max-service.exe"}},
  };
  // The rows share one container, service and host, so each row sets its own stored list and both
  // answers before it recomputes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& routing = container().settings().routingSettings();
    // Stored before the notifier is built, so that its starting value already reflects this row.
    wait(routing.setRuAppsAuto(c.storedAuto));
    if (c.catalogue) {
      service_.setBehaviour(0, fake::AccountServiceStandIn::Behaviour::Serve);
      service_.setBehaviour(1, fake::AccountServiceStandIn::Behaviour::Serve);
      service_.store().ruApps = nlohmann::json::array();
      for (const auto& p : *c.catalogue) service_.store().ruApps.push_back({{"package", p}, {"name", p}});
    } else {
      service_.setReply("GET", "/app/ru-apps", fake::Reply::detail(500, "down"));
    }
    if (c.installed) {
      host_.answerValue("getInstalledApps", *c.installed);
    } else {
      host_.answer("getInstalledApps", HostOutcome::error("HELPER"));
    }
    RuAppsBypassNotifier bypass(container().settings());
    // Kept for the failing host, where the notifier must still show the value it had before the
    // recompute.
    const std::vector<std::string> before = bypass.value();
    EXPECT_EQ(wait(bypass.recompute()), c.expectedCount);
    EXPECT_EQ(routing.getRuAppsAuto(), c.expectedAuto);
    // On success the count, the notifier's value and the effective list in the settings must all
    // agree.
    if (c.expectedCount >= 0) {
      EXPECT_EQ(bypass.value(), routing.getEffectiveRuApps());
      EXPECT_EQ(static_cast<int>(bypass.value().size()), c.expectedCount);
    } else {
      EXPECT_EQ(bypass.value(), before);
    }
    // Removes a scripted 500 reply, which would otherwise answer the next row's catalogue request
    // as well.
    service_.clearReplies();
  }
}

TEST_F(RuAppsBypassTest, DetectedProgramsGetDirectRulesWithTheirUserIds) {
  service_.store().ruApps = nlohmann::json::array({{{"package", "vk.exe"}, {"name", "VK"}}});
  // The same program is listed twice with different user ids. It counts once, and the two fixed
  // names bring the total to 3.
  host_.answerValue("getInstalledApps", QVariantList{program("vk.exe", 5), program("vk.exe", 7)});
  RuAppsBypassNotifier bypass(container().settings());
  EXPECT_EQ(wait(bypass.recompute()), 3);
  const auto rules = container().settings().routingSettings().getRules();
  const auto vk =
      std::find_if(rules.begin(), rules.end(), [](const AppRouteRule& r) { return r.packageName == "vk.exe"; });
  // Must stop the test on failure, because the iterator is dereferenced next.
  ASSERT_NE(vk, rules.end());
  EXPECT_EQ(vk->target, RouteTarget::direct);
  EXPECT_EQ(vk->uid, 7);  // the later listing wins
  // The shared rules state has to follow the stored rules, or its readers would keep the old ones.
  EXPECT_EQ(container().settings().routingRules().value(), rules);
}

TEST_F(RuAppsBypassTest, ManualAddAndRemove) {
  RuAppsBypassNotifier bypass(container().settings());
  wait(bypass.addApp("bank.exe", 42));
  // The two fixed names are absent because no recompute has run; a manual add brings in only its
  // own program.
  EXPECT_EQ(bypass.value(), (std::vector<std::string>{"bank.exe"}));
  auto rules = container().settings().routingSettings().getRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].packageName, "bank.exe");
  EXPECT_EQ(rules[0].uid, 42);

  // Removal has to clear both places the add wrote to, the bypass list and the routing rule.
  wait(bypass.removeApp("bank.exe"));
  EXPECT_TRUE(bypass.value().empty());
  EXPECT_TRUE(container().settings().routingSettings().getRules().empty());
}

}  // namespace
}  // namespace ql::test
