// The Russian applications and sites: the sections' summaries, the sheets'
// edits (ticks, programs from disk, the automatic computation, domains),
// and the one re-apply when a sheet closes; the sheets with a PNG of each
// state checked.
#include "app/core/settings/routing_settings.h"
#include "app/features/routing/routing_quick_controls_model.h"
#include "app/features/routing/ru_apps_model.h"
#include "app/features/routing/ru_sites_model.h"
#include "tests/app/features/routing/routing_fixture.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class RuListsTest : public RoutingTest {
 protected:
  RuListsTest() {
    (void)prefs_->setString("quilvpn.routing.ru_route_target.v1", "__direct__");
    // No fixed programs in these lists unless a test stores them.
    service_.store().ruApps = nlohmann::json::array();
  }
  std::unique_ptr<RuAppsModel> appsModel() { return std::make_unique<RuAppsModel>(settings(), ruApps(), controller()); }
  std::unique_ptr<RuSitesModel> sitesModel() { return std::make_unique<RuSitesModel>(settings(), controller()); }
  std::vector<std::string> effectiveApps() { return settings().routingSettings().getEffectiveRuApps(); }
  static std::vector<std::string> rowPackages(const RuAppsModel& m) {
    std::vector<std::string> out;
    for (const InstalledApp& a : m.rowApps()) out.push_back(a.packageName.toStdString());
    return out;
  }
  static bool ticked(const RuAppsModel& m, const QString& package) {
    for (const QVariant& row : m.rows()) {
      if (row.toMap().value("packageName") == package) return row.toMap().value("ticked").toBool();
    }
    return false;
  }
};

TEST_F(RuListsTest, TheAppsSummaryNamesTheFirstProgramOnceTheHostListsIt) {
  wait(settings().routingSettings().setRuAppsAuto({"vk.exe", "sber.exe", "max.exe"}));
  host_.hold("getInstalledApps");
  auto model = appsModel();
  // Still loading: the program itself.
  EXPECT_EQ(model->summaryText(), "vk.exe +2");
  EXPECT_EQ(model->listState(), "loading");
  ASSERT_TRUE(spinUntil([&] { return host_.waiting("getInstalledApps") == 1; }));
  EXPECT_FALSE(host_.callsOf("getInstalledApps").front().args.value("includeSystem").toBool());
  host_.release("getInstalledApps",
                HostOutcome::ok(QVariantList{hostProgram("sber.exe", "СберБанк"), hostProgram("vk.exe", "VK")}));
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  EXPECT_EQ(model->summaryText(), "VK +2");
  // Sorted by name for the sheet.
  model->openSheet();
  EXPECT_EQ(rowPackages(*model), (std::vector<std::string>{"vk.exe", "sber.exe"}));
  EXPECT_EQ(model->explanationKey(), "routingRuAppsDirect");
  wait(settings().ruRouteTarget().set("__auto_ru__"));
  EXPECT_EQ(model->explanationKey(), "routingRuAppsFollowsServer");

  // A host error fails the list: the summary falls back to the program.
  host_.unhold("getInstalledApps");
  host_.answer("getInstalledApps", HostOutcome::error("BROKEN"));
  auto failing = appsModel();
  ASSERT_TRUE(spinUntil([&] { return failing->listState() == "failed"; }));
  EXPECT_EQ(failing->summaryText(), "vk.exe +2");
}

TEST_F(RuListsTest, AnUntickedDetectedProgramStaysOutAfterRecomputingUntilTickedAgain) {
  service_.store().ruApps = nlohmann::json::array({{{"package", "vk.exe"}, {"name", "VK"}}});
  hostLists({hostProgram("vk.exe", "VK", 5), hostProgram("notepad.exe", "notepad")});
  auto model = appsModel();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  model->openSheet();
  QSignalSpy found(model.get(), &RuAppsModel::foundAppsMessage);

  model->recompute();
  EXPECT_TRUE(model->busy());
  ASSERT_TRUE(spinUntil([&] { return found.size() == 1; }));
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(found.at(0).at(0).toInt(), 3);  // vk.exe and the fixed pair
  EXPECT_TRUE(ticked(*model, "vk.exe"));

  model->toggle("vk.exe", true);
  ASSERT_TRUE(spinUntil([&] { return !ticked(*model, "vk.exe"); }));
  EXPECT_EQ(stored(settings::kRuAppsRemoved), (std::vector<std::string>{"vk.exe"}));

  model->recompute();
  ASSERT_TRUE(spinUntil([&] { return found.size() == 2; }));
  EXPECT_FALSE(ticked(*model, "vk.exe"));
  EXPECT_EQ(found.at(1).at(0).toInt(), 2);

  model->toggle("vk.exe", false);
  ASSERT_TRUE(spinUntil([&] { return ticked(*model, "vk.exe"); }));
  EXPECT_TRUE(stored(settings::kRuAppsRemoved).empty());
  // The program's rule carries its user id.
  const auto rules = settings().routingSettings().getRules();
  const auto it =
      std::find_if(rules.begin(), rules.end(), [](const AppRouteRule& r) { return r.packageName == "vk.exe"; });
  ASSERT_NE(it, rules.end());
  EXPECT_EQ(it->uid, 5);
  EXPECT_EQ(it->target, RouteTarget::direct);
}

TEST_F(RuListsTest, TheAutomaticComputationWithoutTheHostsListFailsAndChangesNothing) {
  host_.answer("getInstalledApps", HostOutcome::error("BROKEN"));
  wait(settings().routingSettings().setRuAppsAuto({"kept.exe"}));
  auto model = appsModel();
  model->openSheet();
  QSignalSpy messages(model->screen(), &ScreenChannel::messageRequested);
  model->recompute();
  model->recompute();  // ignored while the first one runs
  ASSERT_TRUE(spinUntil([&] { return messages.size() == 1; }));
  spinTurns(20);
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.at(0).at(1).toString(), "routingFailedAnalyzeApps");
  EXPECT_EQ(effectiveApps(), (std::vector<std::string>{"kept.exe"}));
  EXPECT_EQ(model->listState(), "failed");
}

TEST_F(RuListsTest, APickedProgramShowsOnceAtTheTopTicked) {
  hostLists({hostProgram("a.exe", "Alpha"), hostProgram("z.exe", "Zed")});
  host_.answerValue("pickAppFromDisk", hostProgram("tool.exe", "tool"));
  auto model = appsModel();
  ASSERT_TRUE(spinUntil([&] { return model->listState() == "ready"; }));
  model->openSheet();
  model->pickFromDisk();
  ASSERT_TRUE(spinUntil([&] { return ticked(*model, "tool.exe"); }));
  model->pickFromDisk();
  ASSERT_TRUE(spinUntil([&] { return host_.count("pickAppFromDisk") == 2; }));
  spinTurns(20);
  EXPECT_EQ(rowPackages(*model), (std::vector<std::string>{"tool.exe", "a.exe", "z.exe"}));
  EXPECT_EQ(stored(settings::kRuAppsAdded), (std::vector<std::string>{"tool.exe"}));

  // A cancelled dialog changes nothing; the picked rows go with the sheet.
  host_.answerValue("pickAppFromDisk", QVariant());
  model->pickFromDisk();
  ASSERT_TRUE(spinUntil([&] { return host_.count("pickAppFromDisk") == 3; }));
  spinTurns(10);
  EXPECT_EQ(rowPackages(*model).size(), 3u);
  model->sheetClosed();
  model->openSheet();
  EXPECT_EQ(rowPackages(*model), (std::vector<std::string>{"a.exe", "z.exe"}));
}

TEST_F(RuListsTest, TypedDomains) {
  auto model = sitesModel();
  model->openSheet();
  QSignalSpy messages(model->screen(), &ScreenChannel::messageRequested);
  QSignalSpy added(model.get(), &RuSitesModel::domainAdded);
  struct Case {
    const char* typed;
    bool taken;
    const char* message;
    std::vector<std::string> domainsAfter;
  };
  const std::vector<Case> cases = {
      {"  GosUslugi.RU ", true, "", {"gosuslugi.ru"}},
      {"   ", false, "", {"gosuslugi.ru"}},
      {"a b.ru", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {"a/b.ru", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {".", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {"a..b", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {".example.ru", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {"сайт.рф", false, "routingInvalidDomain", {"gosuslugi.ru"}},
      {"_dmarc.mail.ru", true, "", {"gosuslugi.ru", "_dmarc.mail.ru"}},
      {"gosuslugi.ru", true, "", {"gosuslugi.ru", "_dmarc.mail.ru"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    messages.clear();
    added.clear();
    EXPECT_EQ(model->add(QString::fromUtf8(c.typed)), c.taken);
    if (c.taken) ASSERT_TRUE(spinUntil([&] { return added.size() == 1; }));
    spinTurns(5);
    ASSERT_EQ(messages.size(), *c.message ? 1 : 0);
    if (*c.message) EXPECT_EQ(messages.at(0).at(1).toString(), c.message);
    EXPECT_EQ(settings().ruDomains().value(), c.domainsAfter);
  }
  EXPECT_EQ(model->summaryText(), "gosuslugi.ru +1");
}

TEST_F(RuListsTest, ARemovedServiceDomainStaysHiddenUntilAddedBack) {
  wait(settings().ruDomains().setServerList({"vk.com", "ya.ru"}));
  auto model = sitesModel();
  model->openSheet();
  model->remove("vk.com");
  ASSERT_TRUE(spinUntil([&] { return model->rows() == QStringList{"ya.ru"}; }));
  wait(settings().ruDomains().setServerList({"vk.com", "ya.ru", "ok.ru"}));
  EXPECT_EQ(model->rows(), (QStringList{"ya.ru", "ok.ru"}));
  ASSERT_TRUE(model->add("VK.com"));
  ASSERT_TRUE(spinUntil([&] { return model->rows().contains("vk.com"); }));

  // The search and its empty texts.
  model->setQuery("ZZZ");
  EXPECT_TRUE(model->rows().isEmpty());
  EXPECT_EQ(model->emptyKey(), "miscNothingFound");
  model->setQuery("Ok");
  EXPECT_EQ(model->rows(), QStringList{"ok.ru"});
  wait(settings().ruDomains().setServerList({}));
  for (const QString& d : model->rows()) model->remove(d);
  model->setQuery("");
  for (const QString& d : model->rows()) model->remove(d);
  ASSERT_TRUE(spinUntil([&] { return model->rows().isEmpty(); }));
  EXPECT_EQ(model->emptyKey(), "routingListEmpty");
  EXPECT_EQ(model->summaryKey(), "routingNotSet");
}

TEST_F(RuListsTest, ClosingEitherSheetReappliesARunningTunnelOnce) {
  storeServers({vlessServer("s1", "Amsterdam")});
  choose("s1");
  auto apps = appsModel();
  auto sites = sitesModel();

  // No tunnel: nothing happens.
  apps->openSheet();
  apps->sheetClosed();
  spinTurns(20);
  EXPECT_TRUE(tunnelCalls().empty());

  tunnelConnected();
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "applications" : "sites");
    host_.clearCalls();
    if (which == 0) {
      apps->openSheet();
      apps->sheetClosed();
      apps->sheetClosed();  // a second close of the same sheet is not another close
    } else {
      sites->openSheet();
      ASSERT_TRUE(sites->add("vk.com"));
      sites->sheetClosed();
    }
    ASSERT_TRUE(spinUntil([&] { return starts().size() == 1; }));
    spinTurns(20);
    EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"stopVpn", "prepare", "startVpn"}));
  }
}

bool sheetOpen(ViewHarness& h, const char* name) {
  QObject* sheet = h.findObject(QString::fromLatin1(name));
  return sheet != nullptr && sheet->property("opened").toBool();
}

TEST_F(RuListsTest, TheSheetsOnThePage) {
  hostLists({hostProgram("vk.exe", "VK"), hostProgram("sber.exe", "СберБанк Онлайн"),
             hostProgram("notepad.exe", "notepad"), hostProgram("telegram.exe", "Telegram")});
  wait(settings().routingSettings().setRuAppsAuto({"vk.exe", "sber.exe"}));
  wait(settings().ruDomains().setServerList({"gosuslugi.ru", "vk.com", "ya.ru"}));
  RoutingQuickControlsModel controls(settings(), container().accounts(), controller(), ruApps());
  auto h = std::make_unique<ViewHarness>(QSize{420, 760});
  h->setViewModel("vm", &controls);
  ASSERT_TRUE(h->loadQml(
      "import QtQuick\nimport Quillon.Routing\nItem { RoutingQuickControls { x: 16; y: 16; width: 388; model: vm } }"))
      << h->errors().join('\n').toStdString();
  ASSERT_TRUE(h->waitFor([&] { return textOf(*h, "ruAppsSummary") == "VK +1"; }));
  EXPECT_EQ(textOf(*h, "ruSitesSummary"), "gosuslugi.ru +2");
  h->savePng(kRoutingArea, "quick-controls");

  // The applications sheet: the explanation follows the target, rows tick.
  h->click(h->find("ruAppsButton"));
  ASSERT_TRUE(h->waitFor([&] { return sheetOpen(*h, "ruAppsSheet"); }));
  h->settle(400);
  EXPECT_TRUE(textOf(*h, "ruAppsExplanation").startsWith("The selected apps go directly"));
  EXPECT_TRUE(h->find("ruAppsCompute")->hasActiveFocus());
  EXPECT_TRUE(h->find("ruAppTick_vk.exe")->property("checked").toBool());
  EXPECT_FALSE(h->find("ruAppTick_notepad.exe")->property("checked").toBool());
  h->savePng(kRoutingArea, "ru-apps-sheet");
  h->click(h->find("ruAppRow_notepad.exe"));
  ASSERT_TRUE(h->waitFor([&] { return h->find("ruAppTick_notepad.exe")->property("checked").toBool(); }));
  // Closing the sheet (Escape) shows the new summary.
  QTest::keyClick(&h->view(), Qt::Key_Escape);
  ASSERT_TRUE(h->waitFor([&] { return textOf(*h, "ruAppsSummary") == "VK +2"; }));
  h->settle(400);

  // The sites sheet: a refused domain keeps the field and says why.
  h->click(h->find("ruSitesButton"));
  ASSERT_TRUE(h->waitFor([&] { return sheetOpen(*h, "ruSitesSheet"); }));
  h->settle(400);
  EXPECT_TRUE(h->find("ruWideZones")->hasActiveFocus());
  EXPECT_FALSE(h->find("ruDomainAdd")->isEnabled());
  h->savePng(kRoutingArea, "ru-sites-sheet");
  h->find("ruDomainField")->setProperty("text", "bad domain");
  h->settle(50);
  EXPECT_TRUE(h->find("ruDomainAdd")->isEnabled());
  h->click(h->find("ruDomainAdd"));
  ASSERT_TRUE(h->waitFor([&] { return h->find("ruSitesSnackBar")->property("shown").toBool(); }));
  EXPECT_TRUE(textOf(*h, "ruSitesSnackBar").startsWith("Invalid domain"));
  EXPECT_EQ(textOf(*h, "ruDomainField"), "bad domain");
  h->settle(400);
  h->savePng(kRoutingArea, "ru-sites-sheet-invalid-domain");
  h->find("ruDomainField")->setProperty("text", " Mail.RU ");
  h->click(h->find("ruDomainAdd"));
  ASSERT_TRUE(h->waitFor([&] { return textOf(*h, "ruDomainField").isEmpty() && h->find("ruSiteRow_mail.ru"); }));
  h->click(h->find("ruWideZones"));
  ASSERT_TRUE(h->waitFor([&] { return settings().ruWideDomains().value(); }));
  h->find("ruSitesSearch")->setProperty("text", "nothing-like-this");
  h->settle(300);
  EXPECT_EQ(textOf(*h, "ruSitesEmpty"), "Nothing found");
  h->savePng(kRoutingArea, "ru-sites-sheet-nothing-found");
}

}  // namespace
}  // namespace ql::test
