#pragma once

#include "app/core/network/billing_records.h"
#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"

#include <QObject>

#include <optional>
#include <string>

namespace ql {

class AccountServices;
class FileSharingServices;
class SettingsServices;

// Applies the signed-in account's facts whenever the active slot's account
// record arrives from the account service: its interface language
// ("ui_locale", unless the user chose one in this run), and for the slot's
// file server the device identity, name, access secret, preferred relay and
// e-mail, then one sync pass with the account's devices ("d" + each device
// number), not awaited. It follows the active slot: a switch binds it to the
// new slot's record. Every state that carries a record (loaded, or loading
// or failed with the previous one) is applied, after the notifications that
// brought it have settled; a record that failed to load with nothing before
// applies nothing. Failures go to the error log.
class AccountAdoption : public QObject {
 public:
  AccountAdoption(SettingsServices& settings, AccountServices& accounts, FileSharingServices& files,
                  QObject* parent = nullptr);
  ~AccountAdoption() override;

  // The slot whose record is followed now.
  const std::string& boundSlot() const { return slot_; }

 private:
  void bind(const std::string& slotId);
  void arrived(const std::string& slotId, const AsyncValue<std::optional<BillingAccount>>& state);
  void adopt(const std::string& slotId, const std::optional<BillingAccount>& account);

  SettingsServices& settings_;
  AccountServices& accounts_;
  FileSharingServices& files_;
  std::string slot_;
  bool bound_ = false;
  Subscription slotFollow_;
  Subscription recordFollow_;
};

}  // namespace ql
