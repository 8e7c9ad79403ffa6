#include "app/core/fileshare/file_server_control.h"

#include "app/core/state/detached.h"

namespace ql {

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

void FileServerControl::detach(QCoro::Task<void> task, std::string what) {
  runDetached(std::move(task), std::move(what));
}

void FileServerControl::publish(FileServerState next) {
  state_.set(std::move(next));
  published();
}

}  // namespace ql
