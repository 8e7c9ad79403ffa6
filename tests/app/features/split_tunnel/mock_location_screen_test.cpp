// The mock-location screen over a real state container, the fake host and a
// place-search stand-in on loopback; PNGs in <build>/test-artifacts/routing/.
#include "app/core/mock_location/mock_location_services.h"
#include "app/core/mock_location/mock_places.h"
#include "app/core/settings/routing_settings.h"
#include "app/features/split_tunnel/mock_location_model.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/support/page_server.h"
#include "tests/support/ui/view_harness.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::PageServer;
using test::Route;
using test::ViewHarness;

const char kArea[] = "routing";
// The place stored as active in the first test. It stands for one left over from an earlier run
// that the host no longer knows about.
const MockLocation kMoscow{"Москва", 55.7505412, 37.6174782};

Route found(const QByteArray& body) {
  Route r;
  r.type = "application/json";
  r.body = body;
  return r;
}

// The query must be given already percent-encoded. Path and parameters have to match the request
// as sent, so a change in their order or in the language needs a change here too.
QByteArray searchPath(const QByteArray& query) { return "/search?format=json&limit=1&accept-language=ru&q=" + query; }

// The services and the model are built on first use, so host answers and stored settings have to
// be in place before the first page() or model() call. The members are destroyed in reverse order:
// the model, then the services it uses, then the search server whose port they were given.
class MockLocationScreenTest : public test::ContainerTest {
 protected:
  MockLocationServices& services() {
    if (!services_) {
      services_ = std::make_unique<MockLocationServices>(
          container().core().vpnPlatformChannel(), container().settings().routingSettings(),
          PlaceSearchSettings{QStringLiteral("http://127.0.0.1:%1/search").arg(search_.port())});
    }
    return *services_;
  }
  MockLocationModel& model() {
    if (!model_) model_ = std::make_unique<MockLocationModel>(services());
    return *model_;
  }
  // The test owns the harness it gets. As a local variable it is destroyed before the fixture and
  // so before the model that its QML points to.
  std::unique_ptr<ViewHarness> page() {
    auto h = std::make_unique<ViewHarness>(QSize{420, 760});
    h->setViewModel("vm", &model());
    EXPECT_TRUE(h->loadQml("import Quillon.SplitTunnel\nMockLocationPage { viewModel: vm }"))
        << h->errors().join('\n').toStdString();
    h->settle();
    return h;
  }
  static QString textOf(ViewHarness& h, const QString& name) {
    QObject* o = h.findObject(name);
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  static bool shown(ViewHarness& h, const QString& name) {
    QQuickItem* item = h.find(name);
    return item != nullptr && item->isVisible();
  }
  // Waits for the text and the visibility together, since an earlier message may still be showing
  // when the next one is due.
  static bool snackSays(ViewHarness& h, const QString& text) {
    return h.waitFor(
        [&] { return h.findObject("mockSnackBar")->property("shown").toBool() && textOf(h, "snackBarText") == text; });
  }

  PageServer search_;
  std::unique_ptr<MockLocationServices> services_;
  std::unique_ptr<MockLocationModel> model_;
};

TEST_F(MockLocationScreenTest, ThisDesktopCannotMockAndAStalePlaceGoes) {
  // The desktop host's fixed answers: not available, nothing running.
  host_.answerValue(QStringLiteral("isMockLocationAvailable"), false);
  host_.answerValue(QStringLiteral("isMockRunning"), false);
  test::waitFor(container().settings().routingSettings().setActiveMock(kMoscow));
  // The place is there before the page opens, so its absence further down is the work of the
  // page's check and not of a setting that failed to store.
  EXPECT_TRUE(services().activeMock().value().has_value());

  auto h = page();
  ASSERT_TRUE(h->waitFor([&] { return !model().checking(); }));
  h->settle();
  EXPECT_FALSE(model().available());
  EXPECT_FALSE(model().hasActive());
  // The place is removed from the preferences too, not just from the screen, so it does not come
  // back at the next start.
  EXPECT_EQ(stored("quilvpn.mock.active.v1"), "absent");
  EXPECT_FALSE(shown(*h, "mockActiveCard"));
  EXPECT_TRUE(shown(*h, "mockSetupCard"));
  EXPECT_EQ(textOf(*h, "mockUnavailableHere"), "Mock GPS location is not available on this computer.");
  EXPECT_TRUE(h->find("mockCheckAgain")->isEnabled());
  EXPECT_TRUE(shown(*h, "mockFavoritesEmpty"));
  EXPECT_TRUE(h->find("mockSearchField")->hasActiveFocus());
  h->savePng(kArea, "mock-location-unavailable");

  // Check again while the host is slow: the button waits with a ring.
  host_.hold(QStringLiteral("isMockLocationAvailable"));
  h->click(h->find("mockCheckAgain"));
  ASSERT_TRUE(h->waitFor([&] { return model().checking(); }));
  h->settle(100);
  EXPECT_FALSE(h->find("mockCheckAgain")->isEnabled());
  EXPECT_TRUE(shown(*h, "mockCheckingRing"));
  h->savePng(kArea, "mock-location-checking");
  host_.release(QStringLiteral("isMockLocationAvailable"), HostOutcome::ok(false));
  ASSERT_TRUE(h->waitFor([&] { return !model().checking(); }));
  // One question from the check at opening and one from the button: each check asks whether a mock
  // is running, even when mocking is not available.
  EXPECT_EQ(host_.callsOf(QStringLiteral("isMockRunning")).size(), 2u);

  h->click(h->find("mockDevSettings"));
  ASSERT_TRUE(h->waitFor([&] { return host_.callsOf(QStringLiteral("openDevSettings")).size() == 1; }));
}

TEST_F(MockLocationScreenTest, SearchShowsOneResultAndANewSearchWithoutOneClearsIt) {
  search_.route(searchPath("%D0%BC%D0%BE%D1%81%D0%BA%D0%B2%D0%B0"),
                found(R"([{"display_name":"Москва, Центральный федеральный округ, Россия",)"
                      R"("lat":"55.7505412","lon":"37.6174782"}])"));
  Route slow = found("[]");
  // The delay must outlast the two search calls and the 100 ms pause below, so that the second
  // search really meets a running one.
  slow.headDelayMs = 600;
  search_.route(searchPath("Atlantis"), slow);
  auto h = page();
  EXPECT_FALSE(shown(*h, "mockFoundCard"));

  // The spaces are trimmed before the request is made, since the route above answers to the bare
  // word.
  h->find("mockSearchField")->setProperty("text", QStringLiteral("  москва "));
  h->click(h->find("mockFind"));
  ASSERT_TRUE(h->waitFor([&] { return model().hasFound(); }));
  h->settle();
  // The name is the part of the display name before the first comma, and the coordinates are
  // rounded to four decimals: 37.6174782 becomes 37.6175.
  EXPECT_EQ(textOf(*h, "mockFoundName"), "Москва");
  EXPECT_EQ(textOf(*h, "mockFoundCoordinates"), "55.7505, 37.6175");
  h->savePng(kArea, "mock-location-found");

  // One search at a time: a second one while the first runs is ignored.
  model().search(QStringLiteral("Atlantis"));
  model().search(QStringLiteral("Москва"));
  h->settle(100);
  EXPECT_FALSE(h->find("mockFind")->isEnabled());
  EXPECT_TRUE(shown(*h, "mockSearchingRing"));
  h->savePng(kArea, "mock-location-searching");
  ASSERT_TRUE(snackSays(*h, "Couldn't find that place"));
  // The earlier result must go when a new search finds nothing, or the card would offer a place
  // that does not belong to the last query.
  EXPECT_FALSE(model().hasFound());
  EXPECT_FALSE(shown(*h, "mockFoundCard"));
  // The first search and "Atlantis" make two; the search made in between was dropped, not queued
  // for later.
  EXPECT_EQ(search_.requests().size(), 2);
  // A blank text asks nobody.
  model().search(QStringLiteral("   "));
  EXPECT_FALSE(model().searching());
  h->settle();
  h->savePng(kArea, "mock-location-not-found");
}

TEST_F(MockLocationScreenTest, StartingFavouritesAndStopping) {
  search_.route(searchPath("Moscow"), found(R"([{"display_name":"Москва, Россия","lat":"55.7505412",)"
                                            R"("lon":"37.6174782"}])"));
  host_.answerValue(QStringLiteral("isMockLocationAvailable"), true);
  host_.answerValue(QStringLiteral("isMockRunning"), false);
  // Paris is added first and therefore sits at index 0; the place found later becomes index 1,
  // which the row names below depend on.
  test::waitFor(services().favorites().add({"Paris", 48.8566, 2.3522}));
  auto h = page();
  ASSERT_TRUE(h->waitFor([&] { return !model().checking(); }));
  EXPECT_FALSE(shown(*h, "mockSetupCard"));
  model().search(QStringLiteral("Moscow"));
  ASSERT_TRUE(h->waitFor([&] { return model().hasFound(); }));

  // A host that refuses: the message, and availability is checked again.
  host_.answerValue(QStringLiteral("startMockLocation"), false);
  h->click(h->find("mockStartFound"));
  ASSERT_TRUE(snackSays(*h, "Failed — select Quillon Link as the mock location app"));
  // The refusal may mean that the permission was withdrawn, so availability is asked a second time
  // after the one at opening.
  ASSERT_TRUE(h->waitFor([&] { return host_.callsOf(QStringLiteral("isMockLocationAvailable")).size() == 2; }));
  EXPECT_FALSE(model().hasActive());

  // Adding the result twice keeps one favourite.
  h->click(h->find("mockAddFavorite"));
  h->click(h->find("mockAddFavorite"));
  ASSERT_TRUE(h->waitFor([&] { return model().favorites().size() == 2; }));
  // The condition is never true, so this is a plain wait of 200 ms that gives a second, unwanted
  // copy time to appear before the count is checked again.
  h->waitFor([] { return false; }, 200);
  EXPECT_EQ(model().favorites().size(), 2);
  EXPECT_EQ(textOf(*h, "mockFavoriteCount"), "2");

  host_.answerValue(QStringLiteral("startMockLocation"), true);
  // Set together with the start answer, so that a check after the start finds the mock running and
  // does not drop the new place as stale.
  host_.answerValue(QStringLiteral("isMockRunning"), true);
  h->click(h->find("mockFavorite_1"));
  ASSERT_TRUE(snackSays(*h, "Mock enabled: Москва"));
  ASSERT_TRUE(h->waitFor([&] { return shown(*h, "mockActiveCard"); }));
  EXPECT_EQ(textOf(*h, "mockActiveTitle"), "Active: Москва");
  // The active favourite changes its glyph while the other keeps the star, which shows that the
  // two are told apart by place.
  EXPECT_EQ(h->find("mockFavoriteGlyph_1")->property("name").toString(), "myLocation");
  EXPECT_EQ(h->find("mockFavoriteGlyph_0")->property("name").toString(), "star");
  EXPECT_EQ(services().activeMock().value()->name, "Москва");
  h->settle();
  h->savePng(kArea, "mock-location-active");

  // A check while the host runs it keeps the place.
  model().recheck();
  ASSERT_TRUE(h->waitFor([&] { return !model().checking(); }));
  EXPECT_TRUE(model().hasActive());

  h->click(h->find("mockRemoveFavorite_0"));
  ASSERT_TRUE(h->waitFor([&] { return model().favorites().size() == 1; }));
  // Changed before the click, so that a check following the stop agrees with it.
  host_.answerValue(QStringLiteral("isMockRunning"), false);
  h->click(h->find("mockStop"));
  ASSERT_TRUE(snackSays(*h, "Mock disabled"));
  EXPECT_FALSE(model().hasActive());
  EXPECT_EQ(stored("quilvpn.mock.active.v1"), "absent");
  EXPECT_EQ(host_.callsOf(QStringLiteral("stopMockLocation")).size(), 1u);
  h->settle();
  h->savePng(kArea, "mock-location-stopped");
}

}  // namespace
}  // namespace ql
