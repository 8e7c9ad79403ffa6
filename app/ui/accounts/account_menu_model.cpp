#include "app/ui/accounts/account_menu_model.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

#include <QTimer>
#include <QVariantMap>

#include <exception>

namespace ql {
namespace {

// Clears the busy flag of a model that is still there, on every way out.
class BusyScope {
 public:
  BusyScope(QPointer<AccountMenuModel>& self, std::function<void(AccountMenuModel&, bool)> set)
      : self_(self), set_(std::move(set)) {
    if (self_) set_(*self_, true);
  }
  ~BusyScope() {
    if (self_) set_(*self_, false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  QPointer<AccountMenuModel>& self_;
  std::function<void(AccountMenuModel&, bool)> set_;
};

}  // namespace

AccountMenuModel::AccountMenuModel(CoreServices& core, SettingsServices& settings, AccountServices& accounts,
                                   FileServerControllers& fileServers, QObject* parent)
    : QObject(parent), s_{&core, &settings, &accounts, &fileServers} {
  refresh();
  slotFollow_ = settings.activeSlotId().subscribe([this](const std::string&, const std::string&) { refresh(); });
  followAccount();
}

AccountMenuModel::~AccountMenuModel() = default;

QVariantList AccountMenuModel::slotEntries() const {
  QVariantList out;
  for (const AccountMenuEntry& e : entries_) {
    if (e.kind != AccountMenuEntry::Kind::slot) continue;
    out.push_back(QVariantMap{{QStringLiteral("value"), QString::fromStdString(e.value)},
                              {QStringLiteral("label"), QString::fromStdString(e.label)},
                              {QStringLiteral("active"), e.active}});
  }
  return out;
}

bool AccountMenuModel::canRemove() const {
  for (const AccountMenuEntry& e : entries_) {
    if (e.kind == AccountMenuEntry::Kind::remove) return true;
  }
  return false;
}

void AccountMenuModel::refresh() {
  SettingsStore& repo = s_.settings->settingsStore();
  const std::vector<AccountSlot> slotList = AccountSlots(repo).listAccountSlots();
  const std::string active = AccountSlots(repo).getOrCreateClientId();
  std::vector<AccountMenuEntry> entries;
  if (slotList.size() >= 2) {
    for (const AccountSlot& slot : slotList) {
      entries.push_back({AccountMenuEntry::Kind::slot, slot.clientId, slot.display(), slot.clientId == active});
    }
    entries.push_back({AccountMenuEntry::Kind::divider, "", "", false});
  }
  entries.push_back({AccountMenuEntry::Kind::add, kAddAccount, "", false});
  if (slotList.size() >= 2 && !repo.isLegacySlot(active)) {
    entries.push_back({AccountMenuEntry::Kind::remove, kRemoveAccount, "", false});
  }
  if (entries == entries_) return;
  entries_ = std::move(entries);
  emit entriesChanged();
}

void AccountMenuModel::followAccount() {
  // The service's e-mail of the active account goes onto its slot when the
  // slot has another one (the store keeps an e-mail another slot holds off).
  accountFollow_ = s_.accounts->activeAccount().watch([this](const AsyncValue<std::optional<BillingAccount>>& state) {
    if (!state.isReady() || !state.value || !*state.value) return;
    const std::string email = (*state.value)->email.toStdString();
    if (email.empty()) return;
    SettingsStore& repo = s_.settings->settingsStore();
    const std::string active = s_.settings->activeSlotId().get();
    for (const AccountSlot& slot : AccountSlots(repo).listAccountSlots()) {
      if (slot.clientId != active) continue;
      if (slot.email == email) return;
      // After this turn, as the record's listeners finish first.
      QPointer<AccountMenuModel> self(this);
      QTimer::singleShot(0, this, [self, s = s_, active, email] {
        if (self) self->start(adoptServiceEmail(self, s, active, email), "AccountMenuButton.updateSlotMeta");
      });
      return;
    }
  });
}

QCoro::Task<void> AccountMenuModel::adoptServiceEmail(QPointer<AccountMenuModel> self, Services s, std::string slot,
                                                      std::string email) {
  SettingsStore& repo = s.settings->settingsStore();
  if (AccountSlots(repo).getOrCreateClientId() != slot) co_return;
  co_await AccountSlots(repo).updateSlotMeta(slot, email);
  if (self) self->refresh();
}

void AccountMenuModel::shown() { start(dedupe(QPointer<AccountMenuModel>(this), s_), "AccountMenuButton.dedupeSlots"); }

QCoro::Task<void> AccountMenuModel::dedupe(QPointer<AccountMenuModel> self, Services s) {
  const bool removed = co_await AccountSlots(s.settings->settingsStore()).dedupeSlots();
  if (!removed || !self) co_return;
  s.settings->refreshActiveSlotId();
  if (self) self->invalidate();
}

void AccountMenuModel::choose(const QString& value) {
  if (value == QLatin1String(kAddAccount)) {
    start(addSlot(), "AccountMenuButton._add");
  } else if (value == QLatin1String(kRemoveAccount)) {
    if (canRemove()) emit confirmRemoval();
  } else {
    start(switchTo(value.toStdString()), "AccountMenuButton._switch");
  }
}

void AccountMenuModel::removeConfirmed() { start(removeCurrent(), "AccountMenuButton._removeCurrent"); }

QCoro::Task<void> AccountMenuModel::switchTo(std::string clientId) {
  return switchBody(QPointer<AccountMenuModel>(this), s_, std::move(clientId));
}
QCoro::Task<void> AccountMenuModel::addSlot() { return addBody(QPointer<AccountMenuModel>(this), s_); }
QCoro::Task<void> AccountMenuModel::removeCurrent() { return removeBody(QPointer<AccountMenuModel>(this), s_); }

QCoro::Task<void> AccountMenuModel::switchBody(QPointer<AccountMenuModel> self, Services s, std::string clientId) {
  BusyScope busy(self, [](AccountMenuModel& m, bool on) { m.setBusy(on); });
  SettingsStore& repo = s.settings->settingsStore();
  if (clientId != AccountSlots(repo).getOrCreateClientId()) co_await AccountSlots(repo).switchActiveSlot(clientId);
  s.settings->refreshActiveSlotId();
  if (self) self->invalidate();
  co_await ensureSlotServerUp(s, AccountSlots(repo).getOrCreateClientId());
}

QCoro::Task<void> AccountMenuModel::ensureSlotServerUp(Services s, std::string clientId) {
  try {
    FileServerControl& server = s.fileServers->controller(clientId);
    if (!server.state().running) co_await server.start();
    const bool autostart = s.settings->settingsStore().getFor(settings::kRemoteAccessAutostart, clientId);
    if (autostart && server.state().running && !server.state().config.remoteEnabled) {
      co_await server.setRemoteEnabled(true);
    }
  } catch (const std::exception&) {
    // Best effort: the slot is switched whether its server comes up or not.
  }
}

QCoro::Task<void> AccountMenuModel::addBody(QPointer<AccountMenuModel> self, Services s) {
  BusyScope busy(self, [](AccountMenuModel& m, bool on) { m.setBusy(on); });
  // Nothing else on screen changes when a slot is added (a new slot is
  // signed out), so both outcomes are told.
  std::exception_ptr failure;
  try {
    co_await AccountSlots(s.settings->settingsStore()).addAccountSlot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (self) emit self->addFailed();
    // Still the error log's: the user sees that it failed, the log why.
    std::rethrow_exception(failure);
  }
  s.settings->refreshActiveSlotId();
  if (!self) co_return;
  self->invalidate();
  emit self->slotAdded();
}

QCoro::Task<void> AccountMenuModel::removeBody(QPointer<AccountMenuModel> self, Services s) {
  SettingsStore& repo = s.settings->settingsStore();
  const std::string slot = AccountSlots(repo).getOrCreateClientId();
  if (repo.isLegacySlot(slot) || AccountSlots(repo).accountCount() < 2) co_return;
  BusyScope busy(self, [](AccountMenuModel& m, bool on) { m.setBusy(on); });
  co_await s.fileServers->controller(slot).stop();
  const std::optional<std::int64_t> deviceId = repo.getFor(settings::kDeviceId, slot);
  if (deviceId) {
    try {
      co_await s.core->billingApiService().deleteDevice(QString::fromStdString(slot), *deviceId);
    } catch (const std::exception&) {
      // The device stays listed at the service; the slot goes all the same.
    }
  }
  co_await AccountSlots(repo).removeAccountSlot(slot);
  s.settings->refreshActiveSlotId();
  if (self) self->invalidate();
}

void AccountMenuModel::invalidate() {
  s_.accounts->invalidateActiveAccount();
  s_.accounts->deviceStatus().invalidate();
  refresh();
}

void AccountMenuModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged();
}

void AccountMenuModel::start(QCoro::Task<void> task, const char* what) {
  ++inFlight_;
  QPointer<AccountMenuModel> self(this);
  s_.core->runDetached(
      [](QCoro::Task<void> t, QPointer<AccountMenuModel> self) -> QCoro::Task<void> {
        struct Done {
          QPointer<AccountMenuModel>& self;
          ~Done() {
            if (self) --self->inFlight_;
          }
        } done{self};
        co_await std::move(t);
      }(std::move(task), self),
      what);
}

}  // namespace ql
