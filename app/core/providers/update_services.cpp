/*
 * Finds out whether a newer release is offered and starts its unattended install. The check
 * compares the host's version with the latest manifest. The recheck service calls back into the
 * same cell, so timed and requested checks share one load.
 */
#include "app/core/providers/update_services.h"

#include "app/core/providers/lazy.h"
#include "app/core/settings/app_settings.h"

#include <stdexcept>

namespace ql {

UpdateServices::UpdateServices(CoreServices& core, SettingsServices& settings, Options options)
    : core_(core), settings_(settings), options_(std::move(options)) {}

UpdateServices::~UpdateServices() {
  // The timer's callback uses `updateCheck_`, which is declared after `recheck_` and so destroyed
  // before it; the timer has to stop first.
  if (recheck_) recheck_->stop();
}

UpdateRecheckService& UpdateServices::updateRecheck() {
  if (!recheck_) recheck_ = std::make_unique<UpdateRecheckService>([this] { return recheckUpdate(); }, core_.timers());
  return *recheck_;
}

AsyncCell<UpdateCheck>& UpdateServices::updateCheck() {
  if (!updateCheck_) {
    updateCheck_ =
        std::make_unique<AsyncCell<UpdateCheck>>([this] { return loadUpdateCheck(); }, Disposal::whenUnwatched);
  }
  return *updateCheck_;
}

QCoro::Task<UpdateCheck> UpdateServices::loadUpdateCheck() {
  AppSettings& settings = settings_.appSettings();
  const bool beta = settings.isBetaChannel();
  auto& channel = core_.vpnPlatformChannel();
  const AppVersionInfo current = co_await channel.appVersion();
  std::optional<UpdateInfo> info = co_await updateService().fetchLatest(beta);
  // A missing manifest and a release that is not newer give the same answer: nothing offered.
  if (!info || !isNewerVersion(info->versionName, current.name)) co_return UpdateCheck{};

  if (settings.isAutoUpdateEnabled() && settings.getNotifiedUpdateVersion() != info->versionName.toStdString()) {
    if (!info->sha256 || info->sha256->trimmed().isEmpty()) {
      // Without the expected hash the installer cannot be checked, so it is
      // never installed unattended; the banner still offers the release.
      core_.errorLog().record("automatic update to " + info->versionName.toStdString(),
                              std::string("the update manifest gives no SHA-256 for the installer"));
    } else {
      // Recorded first, so each version is installed automatically once.
      co_await settings.setNotifiedUpdateVersion(info->versionName.toStdString());
      // Detached, so the check answers without waiting for the download.
      core_.runDetached(options_.installUpdate ? options_.installUpdate(channel, *info) : installInBackground(*info),
                        "automatic update to " + info->versionName.toStdString());
    }
  }
  co_return UpdateCheck{true, info};
}

UpdateService& UpdateServices::updateService() {
  // A reader passed in the options is used but not owned; otherwise one is made on first use.
  if (options_.updates) return *options_.updates;
  return lazy(ownUpdates_, options_.updateSettings);
}

QCoro::Task<void> UpdateServices::installInBackground(UpdateInfo info) {
  const Status installed = co_await applyWindowsUpdate(core_.vpnPlatformChannel(), info, options_.updateSettings);
  // Thrown so the detached run ends with the error text instead of looking like a finished
  // install.
  if (!installed.ok()) throw std::runtime_error(installed.error());
}

QCoro::Task<void> UpdateServices::recheckUpdate() {
  auto& cell = updateCheck();
  // Without this, the read could return the answer already held.
  cell.invalidate();
  co_await cell.read();
}

}  // namespace ql
