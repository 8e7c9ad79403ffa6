// The routing screen: the order of its rows, what a choice stores and how
// it restarts a running tunnel, the system-programs switch, the list's
// failure, and a damaged stored rule list; the page with a PNG of each
// state checked.
#include "app/core/settings/routing_settings.h"
#include "app/core/storage/servers_notifier.h"
#include "app/features/routing/routing_screen_model.h"
#include "tests/app/features/routing/routing_fixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// Builds the screen model over the fixture's real settings and controller, and reads its rows back
// through the model interface that the page uses.
class RoutingScreenTest : public RoutingTest {
 protected:
  // Call this after the servers, rules and host answers are in place, because a test then waits
  // for the list the model loads.
  std::unique_ptr<RoutingScreenModel> screen() {
    return std::make_unique<RoutingScreenModel>(settings(), controller());
  }
  static std::vector<std::string> order(const RoutingScreenModel& m) {
    std::vector<std::string> out;
    for (const InstalledApp& a : m.rows()) out.push_back(a.packageName.toStdString());
    return out;
  }
  // The marker for a missing row keeps an absent program from being mistaken for one whose choice
  // is "default".
  static QString choiceOf(const RoutingScreenModel& m, const QString& package) {
    for (int i = 0; i < m.rowCount(); ++i) {
      const QModelIndex at = m.index(i);
      if (m.data(at, RoutingScreenModel::PackageNameRole).toString() == package) {
        return m.data(at, RoutingScreenModel::ChoiceRole).toString();
      }
    }
    return QStringLiteral("<no row>");
  }
  std::vector<AppRouteRule> rules() { return settings().routingSettings().getRules(); }
  // The common starting state: two servers and four programs in unsorted order. The server holder
  // is built before any model is made, so the drop-down can offer both servers. Only zoom.exe has
  // a non-zero uid, which shows whether the uid reaches the stored rule.
  void fleet() {
    storeServers({vlessServer("s1", "Amsterdam"), vlessServer("s2", "Helsinki")});
    wait(settings().servers().build());
    hostLists({hostProgram("zoom.exe", "Zoom", 3), hostProgram("anki.exe", "anki"), hostProgram("calc.exe", "Calc"),
               hostProgram("Telegram.exe", "Telegram")});
  }
};

TEST_F(RoutingScreenTest, ChoicesStoreRulesAndReorderTheRows) {
  fleet();
  auto model = screen();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  // "Telegram" sorts between "Calc" and "Zoom" although its package is spelled with a capital, as
  // case is ignored.
  EXPECT_EQ(order(*model), (std::vector<std::string>{"anki.exe", "calc.exe", "Telegram.exe", "zoom.exe"}));
  EXPECT_EQ(choiceOf(*model, "zoom.exe"), "default");
  QVariantList values;
  for (const QVariant& c : model->choices()) values.push_back(c.toMap().value("value"));
  // The three fixed choices come first, then one entry per server in stored order.
  EXPECT_EQ(values, (QVariantList{"default", "direct", "block", "srv:s1", "srv:s2"}));

  struct Step {
    const char* what;
    const char* package;
    const char* choice;
    std::vector<std::string> order;
    std::vector<AppRouteRule> stored;
  };
  // The steps build on each other, so their order matters. After the first two, the store holds
  // zoom then calc. Giving zoom a server removes its old rule and appends the new one, leaving
  // calc then zoom, and zoom falls back to its place by name because server rules do not pin. The
  // uid 3 comes from the host's listing.
  const std::vector<Step> steps = {
      {"direct pins the program",
       "zoom.exe",
       "direct",
       {"zoom.exe", "anki.exe", "calc.exe", "Telegram.exe"},
       {{"zoom.exe", 3, RouteTarget::direct, std::nullopt}}},
      {"block pins too",
       "calc.exe",
       "block",
       {"calc.exe", "zoom.exe", "anki.exe", "Telegram.exe"},
       {{"zoom.exe", 3, RouteTarget::direct, std::nullopt}, {"calc.exe", 0, RouteTarget::block, std::nullopt}}},
      {"a server replaces the rule, moves it to the end and unpins",
       "zoom.exe",
       "srv:s2",
       {"calc.exe", "anki.exe", "Telegram.exe", "zoom.exe"},
       {{"calc.exe", 0, RouteTarget::block, std::nullopt}, {"zoom.exe", 3, RouteTarget::server, "s2"}}},
      {"main removes the rule",
       "calc.exe",
       "default",
       {"anki.exe", "calc.exe", "Telegram.exe", "zoom.exe"},
       {{"zoom.exe", 3, RouteTarget::server, "s2"}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    model->choose(QString::fromLatin1(s.package), QString::fromLatin1(s.choice));
    // A choice is stored asynchronously, so the row is awaited before the store and the order are
    // compared.
    ASSERT_TRUE(spinUntil([&] { return choiceOf(*model, QString::fromLatin1(s.package)) == s.choice; }));
    EXPECT_EQ(rules(), s.stored);
    EXPECT_EQ(order(*model), s.order);
    EXPECT_EQ(choiceOf(*model, QString::fromLatin1(s.package)), s.choice);
  }
  // Nothing was running, so nothing was restarted.
  EXPECT_TRUE(tunnelCalls().empty());

  // The search matches name or program, case ignored.
  model->setQuery("TELE");
  EXPECT_EQ(order(*model), (std::vector<std::string>{"Telegram.exe"}));
  model->setQuery("xyz");
  EXPECT_TRUE(model->empty());
}

// tunnelConnected() clears the recorded host calls, so whatever is counted afterwards was caused
// by the choice alone.
TEST_F(RoutingScreenTest, AChoiceRestartsARunningTunnelOnce) {
  fleet();
  choose("s1");
  tunnelConnected();
  auto model = screen();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  model->choose("anki.exe", "direct");
  ASSERT_TRUE(spinUntil([&] { return starts().size() == 1; }));
  // The extra turns give a second, unwanted restart time to show up; without them the exact call
  // list below could pass too early.
  spinTurns(20);
  EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  // The program sent direct leaves the tunnel through the split list.
  EXPECT_TRUE(starts().front().args.value("splitPackages").toStringList().contains("anki.exe"));
}

TEST_F(RoutingScreenTest, StoredRulesShowTheirChoice) {
  fleet();
  // The text is written straight to the store, past the rules holder, so rebuild() is needed to
  // make the holder read it. This allows rules that the screen would not write itself, such as a
  // server rule with no serverId.
  wait(settings().settingsStore().set(
      settings::kRoutingRules,
      std::string(R"([{"packageName":"zoom.exe","uid":0,"target":"useDefault","serverId":null},)"
                  R"({"packageName":"calc.exe","uid":0,"target":"server"},)"
                  R"({"packageName":"anki.exe","uid":0,"target":"server","serverId":"gone"}])")));
  settings().routingRules().rebuild();
  auto model = screen();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  EXPECT_EQ(choiceOf(*model, "zoom.exe"), "default");
  EXPECT_EQ(choiceOf(*model, "calc.exe"), "default");
  // A rule for a server no longer listed matches no entry of the drop-down.
  EXPECT_EQ(choiceOf(*model, "anki.exe"), "srv:gone");
}

TEST_F(RoutingScreenTest, ADamagedRuleListIsShownReadableAndNeverOverwritten) {
  fleet();
  // The first rule is readable and the second has an unknown target, "sideways", so the list as a
  // whole is damaged while one part can still be shown.
  const std::string damaged = R"([{"packageName":"zoom.exe","uid":0,"target":"direct","serverId":null},)"
                              R"({"packageName":"calc.exe","uid":0,"target":"sideways","serverId":null}])";
  wait(settings().settingsStore().set(settings::kRoutingRules, damaged));
  settings().routingRules().rebuild();
  auto model = screen();
  // The spy is attached before the choice is made, otherwise the failure message could be missed.
  QSignalSpy messages(model->screen(), &ScreenChannel::messageRequested);
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  EXPECT_EQ(choiceOf(*model, "zoom.exe"), "direct");
  model->choose("anki.exe", "direct");
  ASSERT_TRUE(spinUntil([&] { return messages.size() == 1; }));
  EXPECT_EQ(messages.at(0).at(1).toString(), "fbOpFailed");
  // Compared as raw text: saving only the readable rules would silently lose the calc.exe entry.
  EXPECT_EQ(settings().settingsStore().get(settings::kRoutingRules), damaged);
  // The refused choice must not linger on the row as if it had been stored.
  EXPECT_EQ(choiceOf(*model, "anki.exe"), "default");
}

TEST_F(RoutingScreenTest, TheSystemSwitchAsksTheHostAgain) {
  fleet();
  auto model = screen();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  // Held only after the first list has arrived, so the one waiting request is the one caused by
  // the switch.
  host_.hold("getInstalledApps");
  model->setIncludeSystem(true);
  // Checked without spinning: the state turns to loading within the call itself, before the host
  // answers.
  EXPECT_EQ(model->listState(), "loading");
  ASSERT_TRUE(spinUntil([&] { return host_.waiting("getInstalledApps") == 1; }));
  EXPECT_TRUE(host_.callsOf("getInstalledApps").back().args.value("includeSystem").toBool());
  host_.release("getInstalledApps", HostOutcome::error("DENIED", QStringLiteral("no access")));
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "failed"; }));
  EXPECT_FALSE(model->errorText().isEmpty());
}

TEST_F(RoutingScreenTest, ThePage) {
  fleet();
  wait(settings().routingRules().upsert({"calc.exe", 0, RouteTarget::block, std::nullopt}));
  wait(settings().routingRules().upsert({"zoom.exe", 3, RouteTarget::server, "s2"}));
  host_.answerValue("getAppIcon", QVariant());
  // Held before the model exists, so the page can be seen and captured while it is still loading.
  host_.hold("getInstalledApps");
  auto model = screen();
  RoutingScreenModel* vm = model.get();
  auto h = routingPage("RoutingPage", vm);
  EXPECT_EQ(textOf(*h, "appBarTitle"), "Routing");
  EXPECT_TRUE(h->find("routingLoading")->isVisible());
  EXPECT_TRUE(h->find("routingSearch")->hasActiveFocus());
  h->savePng(kRoutingArea, "routing-loading");

  ASSERT_TRUE(h->waitFor([&] { return host_.waiting("getInstalledApps") == 1; }));
  // Lifting the hold lets later requests be answered at once, which the failed reload at the end
  // relies on; release() then answers the request already waiting.
  host_.unhold("getInstalledApps");
  host_.release("getInstalledApps",
                HostOutcome::ok(QVariantList{hostProgram("zoom.exe", "Zoom", 3), hostProgram("anki.exe", "anki"),
                                             hostProgram("calc.exe", "Calc")}));
  ASSERT_TRUE(h->waitFor([&] { return h->find("routingRow_anki.exe") != nullptr; }));
  h->settle();
  // The drop-down shows labels and not the stored values: "srv:s2" appears as the server's name,
  // and a program without a rule reads "Main".
  EXPECT_EQ(h->find("routingChoice_calc.exe")->property("displayText").toString(), "Block");
  EXPECT_EQ(h->find("routingChoice_zoom.exe")->property("displayText").toString(), "Helsinki");
  EXPECT_EQ(h->find("routingChoice_anki.exe")->property("displayText").toString(), "Main");
  EXPECT_EQ(textOf(*h, "routingSubtitle_zoom.exe"), "zoom.exe • UID 3");
  // A lower bound of one request per listed program; asking for an icon again is allowed.
  EXPECT_GE(host_.count("getAppIcon"), 3);
  h->savePng(kRoutingArea, "routing-rows");

  // The split-tunnel button goes through the router.
  QSignalSpy navigation(vm->screen(), &ScreenChannel::navigationRequested);
  h->click(h->find("routingSplitTunnel"));
  ASSERT_EQ(navigation.size(), 1);
  EXPECT_EQ(navigation.at(0).at(0).toString(), "/split-tunneling");

  h->find("routingSearch")->setProperty("text", "nothing-like-this");
  h->settle(200);
  EXPECT_TRUE(h->find("routingMessage")->isVisible());
  EXPECT_EQ(textOf(*h, "routingMessage"), "Nothing found");
  h->savePng(kRoutingArea, "routing-nothing-found");

  h->find("routingSearch")->setProperty("text", "");
  // The failure is scripted before the click, because the click is what sends the new request.
  host_.answer("getInstalledApps", HostOutcome::error("DENIED", QStringLiteral("no access")));
  h->click(h->find("routingSystemApps"));
  ASSERT_TRUE(h->waitFor([&] { return vm->listState() == "failed"; }));
  h->settle(200);
  // The same text item carries both the empty-search notice and the load failure, so its text is
  // checked and not just its visibility. Only the start is fixed, as the error's own text follows
  // it.
  EXPECT_TRUE(textOf(*h, "routingMessage").startsWith("Failed to load: "));
  h->savePng(kRoutingArea, "routing-load-failed");
}

}  // namespace
}  // namespace ql::test
