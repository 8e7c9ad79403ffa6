#include "app/core/mock_location/mock_places.h"

#include "app/core/settings/routing_settings.h"

#include <algorithm>

namespace ql {

namespace {

QCoro::Task<void> writeActive(RoutingSettings& routing, std::optional<MockLocation> place) {
  co_await routing.setActiveMock(std::move(place));
}

}  // namespace

ActiveMockNotifier::ActiveMockNotifier(RoutingSettings& routing)
    : ValueNotifier<std::optional<MockLocation>>(
          [&routing] { return routing.getActiveMock(); },
          [&routing](std::optional<MockLocation> place) { return writeActive(routing, std::move(place)); }) {}

MockFavoritesNotifier::MockFavoritesNotifier(RoutingSettings& routing)
    : Notifier<std::vector<MockLocation>>([&routing] { return routing.getMockFavorites(); }), routing_(routing) {}

QCoro::Task<void> MockFavoritesNotifier::add(MockLocation place) {
  return run([this, place]() { return addStep(place); });
}

QCoro::Task<void> MockFavoritesNotifier::remove(MockLocation place) {
  return run([this, place]() { return removeStep(place); });
}

QCoro::Task<void> MockFavoritesNotifier::addStep(MockLocation place) {
  std::vector<MockLocation> places = value();
  if (std::any_of(places.begin(), places.end(), [&](const MockLocation& p) { return p.sameSpot(place); })) {
    co_return;
  }
  places.push_back(std::move(place));
  co_await store(std::move(places));
}

QCoro::Task<void> MockFavoritesNotifier::removeStep(MockLocation place) {
  std::vector<MockLocation> places = value();
  std::erase_if(places, [&](const MockLocation& p) { return p.sameSpot(place); });
  co_await store(std::move(places));
}

QCoro::Task<void> MockFavoritesNotifier::store(std::vector<MockLocation> places) {
  co_await routing_.setMockFavorites(places);
  publish(std::move(places));
}

}  // namespace ql
