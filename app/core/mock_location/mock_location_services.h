#pragma once

#include "app/core/mock_location/geocoding_service.h"

#include <memory>

namespace ql {

class ActiveMockNotifier;
class MockFavoritesNotifier;
class MockLocationController;
class RoutingSettings;
class MockLocationFace;

// The mock-location pieces the screen uses, one of each per run: the active
// place, the favourites, the controller and the place search. Made on first
// use by the application session.
class MockLocationServices {
 public:
  MockLocationServices(MockLocationFace& host, RoutingSettings& routing, PlaceSearchSettings search);
  ~MockLocationServices();
  MockLocationServices(const MockLocationServices&) = delete;
  MockLocationServices& operator=(const MockLocationServices&) = delete;

  ActiveMockNotifier& activeMock() { return *active_; }
  MockFavoritesNotifier& favorites() { return *favorites_; }
  MockLocationController& controller() { return *controller_; }
  GeocodingService& geocoding() { return geocoding_; }

 private:
  std::unique_ptr<ActiveMockNotifier> active_;
  std::unique_ptr<MockFavoritesNotifier> favorites_;
  std::unique_ptr<MockLocationController> controller_;
  GeocodingService geocoding_;
};

}  // namespace ql
