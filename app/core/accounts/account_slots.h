#pragma once

#include "app/core/settings/account_slot.h"
#include "app/core/settings/settings_store.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// The account slots of this installation over the settings store: the slot
// list, the active slot, the VPN owner slot and each slot's account record
// (e-mail, device id, password, tokens). It holds no state of its own: the
// records are settings and secrets of the store, and the first-slot check
// stays with the store's scoping, which needs it before any per-slot key.
// Made wherever needed (`AccountSlots(store)`); used from the event loop's
// thread only.
class AccountSlots {
 public:
  explicit AccountSlots(SettingsStore& store) : store_(store) {}

  // ---- Client identifiers ----
  // The active slot's client identifier (after the first-slot check).
  std::string getOrCreateClientId() { return store_.activeClientId(); }
  // Whether `clientId` names the legacy slot (the installation's first
  // account, whose settings keep the unscoped keys).
  bool isLegacySlot(std::string_view clientId) { return store_.isLegacySlot(clientId); }

  // ---- Slots ----
  std::vector<AccountSlot> listAccountSlots() { return store_.slotList(); }
  int accountCount() { return static_cast<int>(listAccountSlots().size()); }
  // Adds a slot with a new client identifier, makes it active, returns the id.
  QCoro::Task<std::string> addAccountSlot();
  // Ignores an identifier that is not in the list.
  QCoro::Task<void> switchActiveSlot(std::string clientId);
  // The base port ("fs_base_port", 8080) + the slot's zero-based position;
  // the base port for an unknown identifier.
  int defaultPortForSlot(std::string_view clientId);
  QCoro::Task<void> updateSlotMeta(std::string clientId, std::string email);
  // After sign-in: activates the other slot that already has this account,
  // dropping the fresh active slot when it holds nothing; returns its id.
  QCoro::Task<std::optional<std::string>> switchToExistingAccountSlot(std::string email);
  // Removes a slot with all its scoped settings and secrets. Refuses the
  // legacy slot and the last slot.
  QCoro::Task<void> removeAccountSlot(std::string clientId);
  // Merges slots that share an e-mail address; true when any was removed.
  QCoro::Task<bool> dedupeSlots();

  // ---- The slot that owns the running VPN ----
  std::optional<std::string> getVpnOwnerSlot() const;
  QCoro::Task<void> setVpnOwnerSlot(std::optional<std::string> clientId);

  // ---- The active slot's account record ----
  QCoro::Task<void> setAccountEmail(std::optional<std::string> email);
  std::optional<std::string> getAccountEmail();
  QCoro::Task<void> setDeviceId(std::optional<std::int64_t> deviceId);
  std::optional<std::int64_t> getDeviceId();
  // Secrets, in secure storage.
  QCoro::Task<void> setAccountPassword(std::optional<std::string> password);
  QCoro::Task<std::optional<std::string>> getAccountPassword();
  QCoro::Task<void> setTokens(std::string accessToken, std::string refreshToken);

 private:
  // Whether the stored slot list is a non-empty text that cannot be decoded
  // as a JSON array; such a list is never overwritten (see the .cpp).
  bool slotListUnreadable() const;
  PrefsWrite saveSlots(const std::vector<AccountSlot>& slotList);
  // The bodies of the operations that wait; see the .cpp.
  static QCoro::Task<std::string> addAccountSlotOn(AccountSlots self);
  static QCoro::Task<void> switchActiveSlotOn(AccountSlots self, std::string clientId);
  static QCoro::Task<void> updateSlotMetaOn(AccountSlots self, std::string clientId, std::string email);
  static QCoro::Task<void> setAccountEmailOn(AccountSlots self, std::optional<std::string> email);
  static QCoro::Task<std::optional<std::string>> switchToExistingAccountSlotOn(AccountSlots self, std::string email);
  static QCoro::Task<void> removeAccountSlotOn(AccountSlots self, std::string clientId);
  static QCoro::Task<bool> dedupeSlotsOn(AccountSlots self);
  static QCoro::Task<void> setVpnOwnerSlotOn(AccountSlots self, std::optional<std::string> clientId);
  static QCoro::Task<void> setDeviceIdOn(AccountSlots self, std::optional<std::int64_t> deviceId);
  static QCoro::Task<void> setAccountPasswordOn(AccountSlots self, std::optional<std::string> password);
  static QCoro::Task<std::optional<std::string>> getAccountPasswordOn(AccountSlots self);
  static QCoro::Task<void> setTokensOn(AccountSlots self, std::string accessToken, std::string refreshToken);

  SettingsStore& store_;
};

}  // namespace ql
