#include "app/core/mock_location/mock_location_services.h"

#include "app/core/mock_location/mock_location_controller.h"
#include "app/core/mock_location/mock_places.h"

namespace ql {

MockLocationServices::MockLocationServices(MockLocationFace& host, RoutingSettings& routing, PlaceSearchSettings search)
    : active_(std::make_unique<ActiveMockNotifier>(routing)),
      favorites_(std::make_unique<MockFavoritesNotifier>(routing)),
      controller_(std::make_unique<MockLocationController>(host, routing, *active_)),
      geocoding_(std::move(search)) {}

MockLocationServices::~MockLocationServices() = default;

}  // namespace ql
