// The active place, the favourites and the controller over a real state
// container (preferences in a fresh folder, the fake host).
#include "app/core/mock_location/mock_location_controller.h"
#include "app/core/mock_location/mock_location_services.h"
#include "app/core/mock_location/mock_places.h"
#include "app/core/settings/routing_settings.h"
#include "tests/app/core/providers/container_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ql {
namespace {

const MockLocation kMoscow{"Москва", 55.7558, 37.6173};
const MockLocation kParis{"Paris", 48.8566, 2.3522};

class MockLocationTest : public test::ContainerTest {
 protected:
  RoutingSettings& routing() { return container().settings().routingSettings(); }
  MockLocationServices& services() {
    if (!services_) {
      services_ = std::make_unique<MockLocationServices>(container().core().vpnPlatformChannel(), routing(),
                                                         PlaceSearchSettings{});
    }
    return *services_;
  }
  std::vector<std::string> favoriteNames() {
    std::vector<std::string> names;
    for (const auto& p : services().favorites().value()) names.push_back(p.name);
    return names;
  }
  std::vector<std::string> storedFavoriteNames() {
    std::vector<std::string> names;
    for (const auto& p : routing().getMockFavorites()) names.push_back(p.name);
    return names;
  }

  std::unique_ptr<MockLocationServices> services_;
};

TEST_F(MockLocationTest, FavouritesAreMatchedBySpotNotByName) {
  auto& favorites = services().favorites();
  test::waitFor(favorites.add(kMoscow));
  test::waitFor(favorites.add(kParis));
  // Within 1e-6 of Moscow under another name: nothing changes. Exactly 1e-6
  // away is another spot.
  test::waitFor(favorites.add({"Kremlin", kMoscow.lat + 5e-7, kMoscow.lng - 5e-7}));
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Москва", "Paris"}));
  test::waitFor(favorites.add({"Near", 0.0, 0.0}));
  test::waitFor(favorites.add({"Next", 0.0, 1e-6}));
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Москва", "Paris", "Near", "Next"}));
  EXPECT_EQ(storedFavoriteNames(), favoriteNames());

  // Removing drops every favourite at that spot, whatever its name; a
  // damaged entry in the store is dropped when read.
  (void)test::waitFor(container().settings().settingsStore().set(
      settings::kMockFavorites,
      StringList{MockLocation::encode(kMoscow), R"({"lat":"1"})",
                 MockLocation::encode({"Moscow again", 55.7558, 37.6173}), MockLocation::encode(kParis)}));
  MockFavoritesNotifier fresh(routing());
  EXPECT_EQ(fresh.value().size(), 3u);
  test::waitFor(fresh.remove({"", 55.7558000004, 37.6173}));
  ASSERT_EQ(fresh.value().size(), 1u);
  EXPECT_EQ(fresh.value().front().name, "Paris");
  EXPECT_EQ(storedFavoriteNames(), std::vector<std::string>{"Paris"});
}

TEST_F(MockLocationTest, RapidFavouriteChangesAllPersist) {
  auto& favorites = services().favorites();
  auto a = favorites.add(kMoscow);
  auto b = favorites.add(kParis);
  auto c = favorites.remove(kMoscow);
  test::waitFor(std::move(a));
  test::waitFor(std::move(b));
  test::waitFor(std::move(c));
  EXPECT_EQ(favoriteNames(), std::vector<std::string>{"Paris"});
  EXPECT_EQ(stored("quilvpn.mock.favorites.v1"), R"(["{\"name\":\"Paris\",\"lat\":48.8566,\"lng\":2.3522}"])");
}

TEST_F(MockLocationTest, StartStoresThePlaceOnlyWhenTheHostStartsIt) {
  auto& controller = services().controller();
  // This desktop's host: cannot mock, so every start fails.
  host_.answerValue(QStringLiteral("startMockLocation"), false);
  EXPECT_FALSE(test::waitFor(controller.start(kMoscow)));
  EXPECT_EQ(services().activeMock().value(), std::nullopt);
  EXPECT_EQ(stored("quilvpn.mock.active.v1"), "absent");
  // A host that lacks the method fails the start too.
  host_.answer(QStringLiteral("startMockLocation"), HostOutcome::missing());
  EXPECT_FALSE(test::waitFor(controller.start(kMoscow)));

  host_.answerValue(QStringLiteral("startMockLocation"), true);
  EXPECT_TRUE(test::waitFor(controller.start(kMoscow)));
  const auto call = host_.callsOf(QStringLiteral("startMockLocation")).back();
  EXPECT_EQ(call.args.value("name").toString(), QString::fromStdString(kMoscow.name));
  EXPECT_DOUBLE_EQ(call.args.value("lat").toDouble(), kMoscow.lat);
  EXPECT_DOUBLE_EQ(call.args.value("lng").toDouble(), kMoscow.lng);
  EXPECT_EQ(services().activeMock().value(), kMoscow);
  EXPECT_EQ(routing().getActiveMock(), kMoscow);

  // Stop clears the place even when the host fails the call.
  host_.answer(QStringLiteral("stopMockLocation"), HostOutcome::error("MOCK", QStringLiteral("refused")));
  test::waitFor(controller.stop());
  EXPECT_EQ(services().activeMock().value(), std::nullopt);
  EXPECT_EQ(stored("quilvpn.mock.active.v1"), "absent");
}

TEST_F(MockLocationTest, ReconcileFollowsTheHost) {
  enum class Host { running, stopped, failing };
  const struct {
    const char* name;
    std::optional<MockLocation> published;  // what the screen shows
    std::optional<MockLocation> stored;     // what the store holds by then
    Host host;
    bool runs;
    std::optional<MockLocation> after;  // published and stored afterwards
  } cases[] = {
      {"nothing anywhere", std::nullopt, std::nullopt, Host::stopped, false, std::nullopt},
      {"a stale published place", kMoscow, kMoscow, Host::stopped, false, std::nullopt},
      {"stale and the host fails", kMoscow, kMoscow, Host::failing, false, std::nullopt},
      {"a stored place nobody published", std::nullopt, kParis, Host::stopped, false, std::nullopt},
      {"the host runs the stored place", std::nullopt, kParis, Host::running, true, kParis},
      {"another place was stored meanwhile", kMoscow, kParis, Host::running, true, kParis},
      {"the same spot under another name", kMoscow, MockLocation{"Kremlin", 55.7558, 37.6173}, Host::running, true,
       kMoscow},
      {"the store lost its place", kMoscow, std::nullopt, Host::running, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_.reset();
    test::waitFor(routing().setActiveMock(c.published));
    (void)services().activeMock().value();
    test::waitFor(routing().setActiveMock(c.stored));
    switch (c.host) {
      case Host::running:
        host_.answerValue(QStringLiteral("isMockRunning"), true);
        break;
      case Host::stopped:
        host_.answerValue(QStringLiteral("isMockRunning"), false);
        break;
      case Host::failing:
        host_.answer(QStringLiteral("isMockRunning"), HostOutcome::error("MOCK", QStringLiteral("gone")));
        break;
    }
    EXPECT_EQ(test::waitFor(services().controller().reconcile()), c.runs);
    EXPECT_EQ(services().activeMock().value(), c.after);
    EXPECT_EQ(routing().getActiveMock().has_value(), c.after.has_value());
  }
}

}  // namespace
}  // namespace ql
