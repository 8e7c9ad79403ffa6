/*
 * Wires the feature containers together; members are built in the header's declaration order, so
 * each receives only containers that already exist, and destruction runs in reverse.
 */
#include "app/core/providers/app_container.h"

namespace ql {

namespace {

// The values are matched by position, so their order must follow the fields of
// CoreServices::Options.
CoreServices::Options coreOptions(const AppContainerOptions& o) {
  return {o.host,   o.statusEvents, o.billing,       o.billingState, o.clock,
          o.timers, o.hostCalls,    o.hostCallTable, o.errorLog};
}

}  // namespace

AppContainer::AppContainer(AppContainerOptions options)
    : core_(coreOptions(options)),
      settings_(core_, {options.prefs, options.secure, options.newUuid}),
      accounts_(core_, settings_, {options.computerName}),
      vpn_(core_, settings_),
      updates_(core_, settings_, {options.updateSettings, options.updates, options.installUpdate}),
      files_(core_, settings_, accounts_, options.files) {}

AppContainer::~AppContainer() = default;

}  // namespace ql
