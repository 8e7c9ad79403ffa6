#pragma once

#include "app/core/providers/settings_services.h"
#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ql {

// What the file sharing screens share: for now the file browser's
// hidden-files switch. Built over SettingsServices.
class FileSharingServices {
 public:
  explicit FileSharingServices(SettingsServices& settings);
  FileSharingServices(const FileSharingServices&) = delete;
  FileSharingServices& operator=(const FileSharingServices&) = delete;

  // Initially the stored "fb_show_hidden".
  Observable<bool>& showHiddenFiles();
  // Stores the choice, waits, then publishes it.
  QCoro::Task<void> setShowHiddenFiles(bool show);

 private:
  QCoro::Task<void> storeShowHidden(bool show);

  SettingsServices& settings_;
  std::unique_ptr<Observable<bool>> showHidden_;
  OperationQueue showHiddenQueue_;
};

}  // namespace ql
