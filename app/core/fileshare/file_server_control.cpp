#include "app/core/fileshare/file_server_control.h"

#include "app/core/state/detached.h"

#include <QTimer>

namespace ql {

namespace {

QCoro::Task<void> ignoringFailure(QCoro::Task<void> task) {
  try {
    co_await task;
  } catch (...) {
    // The pass shows its outcome in the state; a failure here is dropped.
  }
}

}  // namespace

std::optional<AccountVerdict> accountVerdictOf(const AsyncValue<std::optional<BillingAccount>>& account) {
  using Status = AsyncValue<std::optional<BillingAccount>>::Status;
  if (account.status == Status::loading) return std::nullopt;
  if (account.status == Status::failed) return AccountVerdict::unreachable;
  const std::optional<BillingAccount>& record = account.value ? *account.value : std::nullopt;
  if (!record || record->email.isEmpty()) return AccountVerdict::disowned;
  if (!currentAccountDevice(record) && !record->devices.isEmpty()) return AccountVerdict::disowned;
  return AccountVerdict::ok;
}

std::optional<BillingAccountDevice> currentAccountDevice(const std::optional<BillingAccount>& account) {
  if (!account) return std::nullopt;
  for (const auto& device : account->devices) {
    if (device.isCurrent) return device;
  }
  return std::nullopt;
}

void FileServerControl::syncFileServerFromAccount(const AsyncValue<std::optional<BillingAccount>>& account) {
  const auto verdict = accountVerdictOf(account);
  if (!verdict) return;
  switch (*verdict) {
    case AccountVerdict::ok:
      applyAccountToFileServer(**account.value);
      break;
    case AccountVerdict::disowned:
      detach(noteAccountDisownedThisDevice(), "noteAccountDisownedThisDevice");
      break;
    case AccountVerdict::unreachable:
      detach(noteAccountUnavailable(), "noteAccountUnavailable");
      break;
  }
}

std::vector<std::string> accountDeviceKeys(const BillingAccount& account) {
  std::vector<std::string> keys;
  for (const auto& device : account.devices) keys.push_back("d" + std::to_string(device.deviceId));
  return keys;
}

void FileServerControl::kickAccountSync(const AsyncValue<std::optional<BillingAccount>>& account, bool force) {
  using Status = AsyncValue<std::optional<BillingAccount>>::Status;
  if (account.status != Status::ready || !account.value || !*account.value) return;
  std::vector<std::string> keys = accountDeviceKeys(**account.value);
  LifeToken life = controlLife_.token();
  // After the current turn, as the screens ask for it (they may still be
  // drawing).
  QTimer::singleShot(0, [this, life, keys = std::move(keys), force]() mutable {
    if (life.gone()) return;
    runDetached(ignoringFailure(syncWithDevices(std::move(keys), force)), "FileServerControl.kickAccountSync");
  });
}

void FileServerControl::detach(QCoro::Task<void> task, std::string what) {
  runDetached(std::move(task), std::move(what));
}

void FileServerControl::publish(FileServerState next) {
  state_.set(std::move(next));
  published();
}

}  // namespace ql
