/*
 * Builds the file servers, the slot autostart and two stored view switches, each on first use. A
 * controller is assembled per slot from the lower containers and the options, where a supplied
 * double replaces the product's part. The autostart works on the same controllers that
 * fileServers() hands out. The switches read their preference once; later changes go through a
 * queue, are written, and only then are published.
 */
#include "app/core/providers/file_sharing_services.h"

#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/slot_autostart_service.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/settings/setting_list.h"
#include "platform/network_interfaces.h"

namespace ql {

namespace {

// The slot's preferred relay, told to the account service.
QCoro::Task<void> uploadPreferredRelay(BillingApiService& billing, std::string slotId, std::string relay) {
  (void)co_await billing.updateFsSettings(QString::fromStdString(slotId), std::nullopt, QString::fromStdString(relay));
}

}  // namespace

FileSharingServices::FileSharingServices(CoreServices& core, SettingsServices& settings, AccountServices& accounts,
                                         FileSharingOptions options)
    : core_(core), settings_(settings), accounts_(accounts), options_(std::move(options)) {}

FileSharingServices::~FileSharingServices() {
  // The autostart uses the controllers; the controllers stop their servers.
  slotAutostart_.reset();
  fileServers_.reset();
}

std::unique_ptr<FileServerControl> FileSharingServices::makeController(const std::string& slotId) {
  if (options_.fileServerFactory) return options_.fileServerFactory(slotId);
  // The system's list is made once and shared by the controllers, which get a plain pointer to it.
  // This object owns it, so it has to outlive fileServers_.
  if (!options_.interfaces && !systemInterfaces_) systemInterfaces_ = MakeSystemNetworkInterfaceList();
  FileServerControllerOptions o;
  o.repo = &settings_.settingsStore();
  o.host = core_.hostChannel();
  o.notes = &core_.errorLog();
  o.errorLog = core_.errorLogHandle();
  o.interfaces = options_.interfaces ? options_.interfaces : systemInterfaces_.get();
  o.clock = &core_.clock();
  o.timers = &core_.timers();
  o.supportDir = options_.supportDir;
  o.installShareTarget = options_.installShareTarget;
  BillingApiService* billing = &core_.billingApiService();
  // slotId is captured by copy because the parameter is a reference and the callback is kept in
  // the controller's options. The billing client is captured as a pointer, which stays valid
  // because CoreServices keeps the one it made.
  o.remote.uploadPreferredRelay = [billing, slotId](std::string relay) {
    return uploadPreferredRelay(*billing, slotId, std::move(relay));
  };
  o.remote.restartApp = options_.restartApp;
  o.remote.agents.timers = &core_.timers();
  o.remote.agents.notes = &core_.errorLog();
  return std::make_unique<FileServerController>(slotId, std::move(o));
}

FileServerControllers& FileSharingServices::fileServers() {
  if (!fileServers_) {
    fileServers_ = std::make_unique<FileServerControllers>(
        [this](const std::string& slotId) { return makeController(slotId); }, settings_.activeSlotId());
  }
  return *fileServers_;
}

SlotAutostart& FileSharingServices::slotAutostart() {
  // A supplied autostart is returned as it is and stays owned by the caller; no controllers are
  // made for it here.
  if (options_.slotAutostart) return *options_.slotAutostart;
  if (!slotAutostart_) {
    SlotAutostartOptions o;
    o.clock = &core_.clock();
    o.timers = &core_.timers();
    o.host = &core_.vpnPlatformChannel();
    BillingApiService* billing = &core_.billingApiService();
    o.fetchAccount = [billing](std::string slotId) { return billing->getAccount(QString::fromStdString(slotId)); };
    // Calling fileServers() here makes the controllers first if nobody has asked for them yet.
    slotAutostart_ = std::make_unique<SlotAutostartService>(fileServers(), settings_.settingsStore(), std::move(o));
  }
  return *slotAutostart_;
}

void FileSharingServices::syncFileServerFromAccount() {
  // Uses the account cell's state at this moment and does not wait for a load to finish.
  fileServers().active().syncFileServerFromAccount(accounts_.activeAccount().state());
}

void FileSharingServices::kickAccountSync(bool force) {
  fileServers().active().kickAccountSync(accounts_.activeAccount().state(), force);
}

Observable<bool>& FileSharingServices::showHiddenFiles() {
  if (!showHidden_) {
    showHidden_ = std::make_unique<Observable<bool>>(settings::kShowHiddenFiles.read(settings_.sharedPreferences()));
  }
  return *showHidden_;
}

QCoro::Task<void> FileSharingServices::setShowHiddenFiles(bool show) {
  // Makes the observable from the old stored value before the write replaces it. With false stored
  // and true chosen, one made after the write would already start at true, and set would have no
  // change to publish.
  showHiddenFiles();
  return showHiddenQueue_.run([this, show]() { return storeShowHidden(show); });
}

QCoro::Task<void> FileSharingServices::storeShowHidden(bool show) {
  // If the write throws, the line below is not reached and the observable keeps its former value.
  co_await settings::kShowHiddenFiles.write(settings_.sharedPreferences(), show);
  showHiddenFiles().set(show);
}

Observable<bool>& FileSharingServices::folderGridView() {
  if (!gridView_) {
    gridView_ = std::make_unique<Observable<bool>>(settings::kFolderGridView.read(settings_.sharedPreferences()));
  }
  return *gridView_;
}

QCoro::Task<void> FileSharingServices::setFolderGridView(bool grid) {
  folderGridView();
  // Grid changes have a queue of their own, so they do not line up behind changes to the hidden
  // files switch.
  return gridViewQueue_.run([this, grid]() { return storeGridView(grid); });
}

QCoro::Task<void> FileSharingServices::storeGridView(bool grid) {
  co_await settings::kFolderGridView.write(settings_.sharedPreferences(), grid);
  folderGridView().set(grid);
}

}  // namespace ql
