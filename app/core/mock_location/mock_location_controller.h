#pragma once

#include "app/core/routing/mock_location.h"

#include <QCoro/QCoroTask>

namespace ql {

class ActiveMockNotifier;
class RoutingSettings;
class MockLocationFace;

// Asks the desktop host to report a mock place as the device's position and
// keeps the active place in line with what the host says. Every host
// failure reads as "no": not available, not running, a start that failed.
// (This desktop's host answers exactly that: it cannot mock a position.)
class MockLocationController {
 public:
  MockLocationController(MockLocationFace& host, RoutingSettings& routing, ActiveMockNotifier& active);

  QCoro::Task<bool> isAvailable();
  // True when the host started the mock; only then is the place stored and
  // published as the active one.
  QCoro::Task<bool> start(MockLocation place);
  // Tells the host to stop (failures ignored), then clears the active place.
  QCoro::Task<void> stop();
  // Brings the active place in line with the host: the stored place is
  // published while the host runs a mock; when it runs none, a stored or
  // published place is cleared. True when a mock runs.
  QCoro::Task<bool> reconcile();
  QCoro::Task<void> openDevSettings();

 private:
  MockLocationFace& host_;
  RoutingSettings& routing_;
  ActiveMockNotifier& active_;
};

}  // namespace ql
