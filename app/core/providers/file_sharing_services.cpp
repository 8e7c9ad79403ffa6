#include "app/core/providers/file_sharing_services.h"

#include "app/core/settings/setting_list.h"

namespace ql {

FileSharingServices::FileSharingServices(SettingsServices& settings) : settings_(settings) {}

Observable<bool>& FileSharingServices::showHiddenFiles() {
  if (!showHidden_) {
    showHidden_ = std::make_unique<Observable<bool>>(settings::kShowHiddenFiles.read(settings_.sharedPreferences()));
  }
  return *showHidden_;
}

QCoro::Task<void> FileSharingServices::setShowHiddenFiles(bool show) {
  showHiddenFiles();
  return showHiddenQueue_.run([this, show]() { return storeShowHidden(show); });
}

QCoro::Task<void> FileSharingServices::storeShowHidden(bool show) {
  co_await settings::kShowHiddenFiles.write(settings_.sharedPreferences(), show);
  showHiddenFiles().set(show);
}

}  // namespace ql
