/*
 * Keeps the interface language and the file server in step with the active slot's account. Control
 * runs from bind, which watches one slot's record, through arrived, which queues a copy on the
 * event loop, to adopt, which starts the work without waiting for it. The slot id travels with the
 * record, so one queued before a switch still goes to its own slot's file server.
 */
#include "app/core/session/account_adoption.h"

#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/error_log.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <vector>

namespace ql {

AccountAdoption::AccountAdoption(SettingsServices& settings, AccountServices& accounts, FileSharingServices& files,
                                 QObject* parent)
    : QObject(parent), settings_(settings), accounts_(accounts), files_(files) {
  slotFollow_ = settings_.activeSlotId().subscribe([this](const std::string&, const std::string& now) { bind(now); });
  // Covers the slot that is already active. Should the subscription have reported it, the check in
  // bind makes this call do nothing.
  bind(settings_.activeSlotId().get());
}

AccountAdoption::~AccountAdoption() = default;

void AccountAdoption::bind(const std::string& slotId) {
  // `bound_` is needed because `slot_` starts empty: without it an empty first slot id would look
  // already bound.
  if (bound_ && slotId == slot_) return;
  bound_ = true;
  slot_ = slotId;
  // Ends the old watch before the new one is set up; assignment alone would create the new one
  // first.
  recordFollow_.reset();
  recordFollow_ = accounts_.account().at(slotId).watch(
      [this, slotId](const AsyncValue<std::optional<BillingAccount>>& state) { arrived(slotId, state); });
}

void AccountAdoption::arrived(const std::string& slotId, const AsyncValue<std::optional<BillingAccount>>& state) {
  if (!state.value) return;  // loading with nothing before, or failed with nothing before
  // After the notifications that brought the record, and only while this
  // object lives.
  std::optional<BillingAccount> account = *state.value;
  QPointer<AccountAdoption> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, slotId, account = std::move(account)] {
        if (self) self->adopt(slotId, account);
      },
      Qt::QueuedConnection);
}

void AccountAdoption::adopt(const std::string& slotId, const std::optional<BillingAccount>& account) {
  CoreServices& core = settings_.core();
  std::optional<std::string> uiLocale;
  if (account && account->uiLocale) uiLocale = account->uiLocale->toStdString();
  // Runs before the account check, so signing out reaches the language step too, with no locale.
  core.runDetached(settings_.appLocale().adoptFromServer(uiLocale), "adopting the account's language");
  if (!account) return;
  try {
    FileServerControl& server = files_.fileServers().controller(slotId);
    server.applyAccountToFileServer(*account);
    std::vector<std::string> devices;
    // Device number 7 becomes "d7".
    for (const BillingAccountDevice& d : account->devices) devices.push_back("d" + std::to_string(d.deviceId));
    core.runDetached(server.syncWithDevices(std::move(devices)), "syncing with the account's devices");
  } catch (...) {
    core.errorLog().record("applying the account to its file server", std::current_exception());
  }
}

}  // namespace ql
