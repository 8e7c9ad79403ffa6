/*
 * Fetches account, device and service message records and holds them in cells made on first use.
 * The active account reads the active slot's entry in the account_ family and also watches it, so
 * a fresh record for the slot reaches whoever watches the active account. The device status asks
 * the service first and registers the device on a 404, storing the number it gets. How a failure
 * ends differs by record: some become an empty value, others reach the reader as an exception.
 */
#include "app/core/providers/account_services.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/device_name.h"
#include "app/core/settings/settings_store.h"

namespace ql {

namespace {

// Needs a non-null exception pointer, since rethrowing a null one is undefined. Both callers get
// here only after their catch block has filled it, because success returns from inside the try.
bool isNotFound(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException& e) {
    return e.statusCode == 404;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The records per slot use Disposal::keep, while the three single cells below use
// Disposal::whenUnwatched.
AccountServices::AccountServices(CoreServices& core, SettingsServices& settings, Options options)
    : core_(core),
      settings_(settings),
      options_(std::move(options)),
      account_([this](const std::string& id) { return loadAccount(id); }, Disposal::keep) {}

AccountServices::~AccountServices() = default;

// ---- Account records ----

void AccountServices::invalidateActiveAccount() {
  const std::string id = settings_.activeSlotId().get();
  // Both layers are marked: the active cell is computed from the slot's record, so marking the
  // cell alone would let it read the same stored record again.
  account_.invalidate(id);
  if (activeAccount_) activeAccount_->invalidate();
}

QCoro::Task<std::optional<BillingAccount>> AccountServices::loadAccount(std::string clientId) {
  if (clientId.empty()) co_return std::nullopt;
  std::exception_ptr error;
  try {
    co_return co_await core_.billingApiService().getAccount(QString::fromStdString(clientId));
  } catch (...) {
    error = std::current_exception();
  }
  // No account for this device.
  if (isNotFound(error)) co_return std::nullopt;
  std::rethrow_exception(error);
}

AsyncCell<std::optional<BillingAccount>>& AccountServices::activeAccount() {
  if (!activeAccount_) {
    activeAccount_ = std::make_unique<AsyncCell<std::optional<BillingAccount>>>([this] { return loadActiveAccount(); },
                                                                                Disposal::whenUnwatched);
    activeAccount_->dependOn(settings_.activeSlotId());
    // Dropping the subscription ends the watch on the slot's record. The remembered identifier has
    // to go with it, or the next load for the same slot would return early from followAccount and
    // follow nothing.
    activeAccount_->onDisposed([this] {
      accountFollow_.reset();
      accountFollowed_.reset();
    });
  }
  return *activeAccount_;
}

void AccountServices::followAccount(const std::string& clientId) {
  // Runs on each load of the active account, so an unchanged slot keeps its subscription. The
  // optional starts unset, which differs from an empty identifier, so that one is followed too.
  if (accountFollowed_ == clientId) return;
  accountFollowed_ = clientId;
  // Watching the slot's record makes it recompute when it is marked stale;
  // each new record then marks the active account stale in turn.
  accountFollow_ = account_.at(clientId).watch([this](const AsyncValue<std::optional<BillingAccount>>& s) {
    // A record still loading is not passed on; a finished one is, whether it holds a value or an
    // error.
    if (s.status != AsyncValue<std::optional<BillingAccount>>::Status::loading && activeAccount_) {
      activeAccount_->invalidate();
    }
  });
}

QCoro::Task<std::optional<BillingAccount>> AccountServices::loadActiveAccount() {
  const std::string clientId = settings_.activeSlotId().get();
  followAccount(clientId);
  co_return co_await account_.at(clientId).read();
}

// ---- Device ----

AsyncCell<std::optional<BillingDevice>>& AccountServices::deviceStatus() {
  if (!deviceStatus_) {
    deviceStatus_ = std::make_unique<AsyncCell<std::optional<BillingDevice>>>([this] { return loadDeviceStatus(); },
                                                                              Disposal::whenUnwatched);
    // The record is the active slot's: another slot has its own device.
    deviceStatus_->dependOn(settings_.activeSlotId());
  }
  return *deviceStatus_;
}

QCoro::Task<std::optional<BillingDevice>> AccountServices::loadDeviceStatus() {
  const std::string clientId = AccountSlots(settings_.settingsStore()).getOrCreateClientId();
  // The error is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the registration below has to be awaited.
  std::exception_ptr error;
  try {
    co_return co_await core_.billingApiService().getDeviceStatus(QString::fromStdString(clientId));
  } catch (...) {
    error = std::current_exception();
  }
  // Any answer but "not registered" leaves the status unknown.
  if (!isNotFound(error)) co_return std::nullopt;
  // A failure in the registration itself is not caught here and reaches the reader of the cell,
  // unlike a failed status request.
  co_return co_await registerDevice(clientId);
}

QCoro::Task<BillingDevice> AccountServices::registerDevice(std::string clientId, std::optional<QString> platform) {
  auto& channel = core_.vpnPlatformChannel();
  const std::optional<QString> fingerprint = co_await channel.deviceFingerprint();
  const QString id = QString::fromStdString(clientId);
  const QString name = co_await deviceName(clientId);
  auto& repo = settings_.settingsStore();
  // Only the installation's first account on a one-account install is the
  // device's primary account.
  const bool secondary = !(repo.isLegacySlot(clientId) && AccountSlots(repo).accountCount() <= 1);
  BillingDevice device =
      co_await core_.billingApiService().registerDevice(id, fingerprint.value_or(QString()), name, secondary, platform);
  // Reached only once the service has answered, so a failed registration leaves the stored number
  // untouched.
  co_await AccountSlots(repo).setDeviceId(device.deviceId);
  co_return device;
}

QCoro::Task<QString> AccountServices::deviceName(std::string clientId) {
  const QString id = QString::fromStdString(clientId);
  std::optional<QString> userName;
  try {
    userName = co_await core_.vpnPlatformChannel().getSystemUserName();
  } catch (...) {
    // No user name: the automatic name below.
  }
  QString name = options_.computerName ? pickDeviceName(id, userName.value_or(QString()), options_.computerName)
                                       : pickDeviceName(id, userName.value_or(QString()));
  co_return name;
}

// ---- Service banner ----

AsyncCell<SystemMessage>& AccountServices::systemMessage() {
  if (!systemMessage_) {
    systemMessage_ =
        std::make_unique<AsyncCell<SystemMessage>>([this] { return loadSystemMessage(); }, Disposal::whenUnwatched);
  }
  return *systemMessage_;
}

QCoro::Task<SystemMessage> AccountServices::loadSystemMessage() {
  std::optional<SystemMessage> message;
  try {
    // A failed fetch leaves the optional unset and ends as the inactive message below, so watchers
    // get a value instead of an error.
    message.emplace(co_await core_.billingApiService().fetchSystemMessage());
  } catch (...) {
    // Offline or no account: no service message to show.
  }
  if (message) co_return *message;
  // Unreachable service or a bad answer: no banner.
  co_return SystemMessage{false, QString(), 0};
}

}  // namespace ql
