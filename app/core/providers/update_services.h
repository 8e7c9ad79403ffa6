#pragma once

#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/async_cell.h"
#include "app/core/update/update_info.h"
#include "app/core/update/update_recheck_service.h"
#include "app/core/update/update_service.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ql {

// The update check: whether a newer release is offered, its periodic
// re-check and the unattended install. Built over CoreServices (the host's
// version and hand-off, the timers, the error log) and SettingsServices (the
// update switches and the version already installed automatically).
class UpdateServices {
 public:
  struct Options {
    // Where the manifests and installers are fetched from.
    UpdateSettings updateSettings;
    // The update manifest reader; by default one over `updateSettings`.
    UpdateService* updates = nullptr;
    // Downloads the release and hands it to the host (applyUpdate). Started
    // in the background by the update check; by default applyWindowsUpdate,
    // whose error text goes to the error log.
    std::function<QCoro::Task<void>(VpnPlatformChannel&, UpdateInfo)> installUpdate;
  };

  UpdateServices(CoreServices& core, SettingsServices& settings, Options options);
  // The re-check timer stops with the container.
  ~UpdateServices();
  UpdateServices(const UpdateServices&) = delete;
  UpdateServices& operator=(const UpdateServices&) = delete;

  UpdateService& updateService();
  // Where manifests and installers come from (the installer hand-off of the
  // screens uses them too).
  const UpdateSettings& updateSettings() const { return options_.updateSettings; }
  AsyncCell<UpdateCheck>& updateCheck();
  UpdateRecheckService& updateRecheck();

 private:
  QCoro::Task<UpdateCheck> loadUpdateCheck();
  QCoro::Task<void> recheckUpdate();
  QCoro::Task<void> installInBackground(UpdateInfo info);

  CoreServices& core_;
  SettingsServices& settings_;
  Options options_;
  std::unique_ptr<HttpUpdateService> ownUpdates_;
  std::unique_ptr<UpdateRecheckService> recheck_;
  std::unique_ptr<AsyncCell<UpdateCheck>> updateCheck_;
};

}  // namespace ql
