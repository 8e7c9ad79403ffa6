#pragma once

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/fileshare/slot_autostart.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ql {

class NetworkInterfaceList;

// What file sharing is built from beyond the lower containers. Tests of the
// screens hand in doubles; everything has a product default.
struct FileSharingOptions {
  // Makes a slot's file-server controller; empty: the product's
  // FileServerController.
  FileServerControllers::Factory fileServerFactory;
  // The slot autostart; null: the product's SlotAutostartService.
  SlotAutostart* slotAutostart = nullptr;
  // The machine's network interfaces (the servers' local addresses); null:
  // the system's list.
  NetworkInterfaceList* interfaces = nullptr;
  // Where the folder indexes live; empty: the application's support folder.
  QString supportDir;
  // Restarts the whole program when a slot's relay cannot see this device
  // or descriptors ran out; answers false when it declined. Empty: never.
  std::function<QCoro::Task<bool>(QString reason)> restartApp;
  // Points the file manager's "send to" commands at a slot's root when it
  // is set or ensured and when its server starts; empty: none (the
  // program's run passes DesktopShareTarget).
  std::function<void(const std::string& root)> installShareTarget;
};

// File sharing: every slot's file server (`fileServers()`: one controller
// per slot, the active slot's controller and state), the slot autostart, and
// the file browser's shared switches. Built over CoreServices,
// SettingsServices and AccountServices.
class FileSharingServices {
 public:
  FileSharingServices(CoreServices& core, SettingsServices& settings, AccountServices& accounts,
                      FileSharingOptions options = {});
  ~FileSharingServices();
  FileSharingServices(const FileSharingServices&) = delete;
  FileSharingServices& operator=(const FileSharingServices&) = delete;

  // ---- File servers ----
  // `fileServers().controller(slotId)`, `.active()`, `.activeState()`.
  FileServerControllers& fileServers();
  // Start-up calls `slotAutostart().ensureStarted()` without waiting; the
  // home screen calls `kick()`.
  SlotAutostart& slotAutostart();
  // The active slot's account, as the account holder has it now, applied to
  // the active slot's file server (nothing while it loads).
  void syncFileServerFromAccount();
  // A pass of the active slot with its account's devices, started on a
  // later turn and not awaited; nothing while the account loads or is none.
  void kickAccountSync(bool force = false);

  // ---- File browser ----
  // Initially the stored "fb_show_hidden".
  Observable<bool>& showHiddenFiles();
  // Stores the choice, waits, then publishes it.
  QCoro::Task<void> setShowHiddenFiles(bool show);
  // Initially the stored "fb_grid_view" (tiles unless the user chose rows).
  Observable<bool>& folderGridView();
  // Stores the choice, waits, then publishes it.
  QCoro::Task<void> setFolderGridView(bool grid);
  // Starts at 0; the shell adds one before it goes to the folder browser,
  // which returns to its root folder whenever this changes (also when it is
  // already shown).
  Observable<int>& folderBrowserResetTick() { return folderBrowserResetTick_; }

 private:
  QCoro::Task<void> storeShowHidden(bool show);
  QCoro::Task<void> storeGridView(bool grid);
  std::unique_ptr<FileServerControl> makeController(const std::string& slotId);

  CoreServices& core_;
  SettingsServices& settings_;
  AccountServices& accounts_;
  FileSharingOptions options_;
  std::unique_ptr<Observable<bool>> showHidden_;
  OperationQueue showHiddenQueue_;
  std::unique_ptr<Observable<bool>> gridView_;
  OperationQueue gridViewQueue_;
  Observable<int> folderBrowserResetTick_{0};
  std::unique_ptr<NetworkInterfaceList> systemInterfaces_;
  std::unique_ptr<FileServerControllers> fileServers_;
  std::unique_ptr<SlotAutostart> slotAutostart_;
};

}  // namespace ql
