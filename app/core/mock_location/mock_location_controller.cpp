#include "app/core/mock_location/mock_location_controller.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/mock_location/mock_places.h"
#include "app/core/settings/routing_settings.h"

#include <QString>

namespace ql {

MockLocationController::MockLocationController(MockLocationFace& host, RoutingSettings& routing,
                                               ActiveMockNotifier& active)
    : host_(host), routing_(routing), active_(active) {}

QCoro::Task<bool> MockLocationController::isAvailable() { co_return co_await host_.isMockLocationAvailable(); }

QCoro::Task<bool> MockLocationController::start(MockLocation place) {
  const bool started = co_await host_.startMockLocation(place.lat, place.lng, QString::fromStdString(place.name));
  if (started) co_await active_.set(place);
  co_return started;
}

QCoro::Task<void> MockLocationController::stop() {
  co_await host_.stopMockLocation();
  co_await active_.set(std::nullopt);
}

QCoro::Task<bool> MockLocationController::reconcile() {
  // The preferences live in this process only, so the in-memory store is
  // already what is on disk: nothing to reload.
  const std::optional<MockLocation> stored = routing_.getActiveMock();
  const bool running = co_await host_.isMockRunning();
  const std::optional<MockLocation> held = active_.value();
  if (!stored) {
    if (held) co_await active_.set(std::nullopt);
    co_return running;
  }
  if (running) {
    if (!held || !held->sameSpot(*stored)) co_await active_.set(stored);
    co_return true;
  }
  // A stored place is trusted only while the host confirms it: cleared from
  // the store even when nothing published it yet.
  co_await active_.set(std::nullopt);
  co_return false;
}

QCoro::Task<void> MockLocationController::openDevSettings() { co_await host_.openDevSettings(); }

}  // namespace ql
