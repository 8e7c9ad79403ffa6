#pragma once

#include "app/core/routing/mock_location.h"
#include "app/core/settings/settings_notifiers.h"
#include "app/core/state/notifier.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace ql {

class RoutingSettings;

// The active mock place, or none: built from the stored setting; `set`
// stores it (none removes the key) and then publishes it.
class ActiveMockNotifier : public ValueNotifier<std::optional<MockLocation>> {
 public:
  explicit ActiveMockNotifier(RoutingSettings& routing);
};

// The favourite places in the order they were added. Places are matched by
// position (`MockLocation::sameSpot`), never by name.
class MockFavoritesNotifier : public Notifier<std::vector<MockLocation>> {
 public:
  explicit MockFavoritesNotifier(RoutingSettings& routing);

  // Appends the place unless a favourite is at the same spot (then nothing
  // changes, whatever the names).
  QCoro::Task<void> add(MockLocation place);
  // Drops every favourite at the place's spot.
  QCoro::Task<void> remove(MockLocation place);

 private:
  QCoro::Task<void> addStep(MockLocation place);
  QCoro::Task<void> removeStep(MockLocation place);
  QCoro::Task<void> store(std::vector<MockLocation> places);

  RoutingSettings& routing_;
};

}  // namespace ql
