// The account slots and the per-slot account records, over the settings
// store.
#include "app/core/accounts/account_slots.h"

#include "app/core/settings/setting_list.h"
#include "app/core/settings/text_util.h"
#include "app/core/storage/storage_error.h"
#include "app/core/util/json.h"

#include <QDebug>

#include <algorithm>
#include <set>

namespace ql {

// Tells a list that is missing from one that is damaged. Empty text means nothing was stored yet
// and may be written; "[]" is a readable list with no slots, while "{}" or broken JSON counts as
// unreadable.
bool AccountSlots::slotListUnreadable() const {
  const std::string text = settings::kAccountsList.read(store_.prefs());
  if (text.empty()) return false;
  // The same reading as AccountSlot::decodeList: a list it cannot use is
  // never written over.
  auto doc = parseJsonText<nlohmann::json>(text);
  return doc.is_discarded() || !doc.is_array();
}

PrefsWrite AccountSlots::saveSlots(const std::vector<AccountSlot>& slotList) {
  return store_.set(settings::kAccountsList, AccountSlot::encodeList(slotList));
}

QCoro::Task<std::string> AccountSlots::addAccountSlotOn(AccountSlots self) {
  // An unreadable list reads as empty; saving "empty + new" would drop every
  // slot in it, the legacy one included. Leave it for repair instead.
  auto slotList = self.listAccountSlots();
  if (self.slotListUnreadable()) {
    qWarning() << "accounts: the stored account list cannot be read; not adding a slot over it";
    throw FormatError("the stored account list cannot be read; it was left unchanged");
  }
  // From reading the list to the second set call nothing is awaited, so no other coroutine on this
  // thread can change the list in between and have its change overwritten. Both writes are
  // requested before either is waited for.
  std::string id = self.store_.newClientId();
  slotList.push_back({id, "", ""});
  auto saved = self.saveSlots(slotList);
  auto activated = self.store_.set(settings::kAccountsActive, id);
  co_await saved;
  co_await activated;
  co_return id;
}

QCoro::Task<void> AccountSlots::switchActiveSlotOn(AccountSlots self, std::string clientId) {
  const auto slotList = self.listAccountSlots();
  // An identifier that is not in the list is ignored without an error, which keeps the active
  // setting from naming a slot that does not exist. Callers that need to know must check for
  // themselves.
  const bool known =
      std::any_of(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == clientId; });
  if (!known) co_return;
  co_await self.store_.set(settings::kAccountsActive, clientId);
}

int AccountSlots::defaultPortForSlot(std::string_view clientId) {
  std::int64_t base = store_.get(settings::kFsBasePort);
  // A base that is no port reads as the default (0 would let the system pick
  // any port).
  if (base < 1 || base > 65535) base = settings::kFsBasePort.fallback;
  const auto slotList = listAccountSlots();
  for (std::size_t i = 0; i < slotList.size(); ++i) {
    // The port follows the slot's position: with a base of 9000 the third slot gets 9002. Removing
    // an earlier slot therefore moves the default port of each later one down by one. An
    // identifier not in the list gets the base itself, the same as the first slot.
    if (slotList[i].clientId == clientId) return static_cast<int>(base) + static_cast<int>(i);
  }
  return static_cast<int>(base);
}

QCoro::Task<void> AccountSlots::updateSlotMetaOn(AccountSlots self, std::string clientId, std::string email) {
  auto slotList = self.listAccountSlots();
  const std::string wanted = trimmedLower(email);
  // Keeps an address on one list entry: if another slot already has it, ignoring case and outer
  // spaces, nothing is written. A blank address skips this check, because several slots may be
  // without an account.
  if (!wanted.empty()) {
    for (const auto& s : slotList) {
      if (s.clientId != clientId && trimmedLower(s.email) == wanted) co_return;
    }
  }
  if (self.slotListUnreadable()) {
    qWarning() << "accounts: the stored account list cannot be read; slot e-mail not recorded";
    co_return;
  }
  // The address is saved as given; folding is used only for comparing. An unknown identifier
  // matches no entry and the list is saved with the same contents.
  for (auto& s : slotList) {
    if (s.clientId == clientId) s = s.copyWith(email);
  }
  co_await self.saveSlots(slotList);
}

// The operations below that wait in the middle take the active slot once, at
// their start: the account switcher may change it meanwhile, and the rest of
// the operation must not land on another account.

QCoro::Task<void> AccountSlots::setAccountEmailOn(AccountSlots self, std::optional<std::string> email) {
  const std::string active = self.getOrCreateClientId();
  co_await self.store_.setFor(settings::kAccountEmail, active, email);
  // No e-mail becomes an empty string in the list, so a signed-out slot no longer matches in
  // switchToExistingAccountSlot or dedupeSlots. The per-slot setting above is written even when
  // the list refuses a duplicate address.
  co_await self.updateSlotMeta(active, email.value_or(""));
}

std::optional<std::string> AccountSlots::getAccountEmail() { return store_.get(settings::kAccountEmail); }

QCoro::Task<std::optional<std::string>> AccountSlots::switchToExistingAccountSlotOn(AccountSlots self,
                                                                                    std::string email) {
  const auto slotList = self.listAccountSlots();
  const std::string wanted = trimmedLower(email);
  if (wanted.empty()) co_return std::nullopt;
  const std::string active = self.getOrCreateClientId();
  std::optional<std::string> found;
  for (const auto& s : slotList) {
    // The active slot is left out, so a repeated sign-in to its own account finds nothing here and
    // goes on to the service. With several matches the first in list order wins.
    if (s.clientId != active && trimmedLower(s.email) == wanted) {
      found = s.clientId;
      break;
    }
  }
  if (!found) co_return std::nullopt;
  // Drops the slot being left if it is neither the legacy one nor has a folder to serve. The list
  // cannot run empty, because the found slot is still in it. Removal moves the active setting to
  // the front of the list, so the switch must come after it: with A legacy, B active without a
  // folder and C found, the active slot goes from B to A and then to C.
  if (!self.isLegacySlot(active) && self.store_.getFor(settings::kFsRoot, active).empty()) {
    co_await self.removeAccountSlot(active);
  }
  co_await self.switchActiveSlot(*found);
  co_return found;
}

namespace {

// The ids of a stored WebDAV connection list; none when it does not read.
std::vector<std::string> savedWebDavIds(const std::string& text) {
  std::vector<std::string> ids;
  if (text.empty()) return ids;
  const auto doc = parseJsonText<nlohmann::json>(text);
  if (doc.is_discarded() || !doc.is_array()) return ids;
  for (const auto& entry : doc) {
    // One malformed entry is skipped and does not spoil the rest: only objects with a non-empty
    // string "id" yield a password name to delete.
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id != entry.end() && id->is_string() && !id->get<std::string>().empty()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace

QCoro::Task<void> AccountSlots::removeAccountSlotOn(AccountSlots self, std::string clientId) {
  auto slotList = self.listAccountSlots();
  // The legacy slot is not removed, and neither is the last one, as the check below stops when
  // nothing would be left. An unreadable list reads as empty and stops there too, so it is not
  // overwritten.
  if (self.isLegacySlot(clientId)) co_return;
  std::erase_if(slotList, [&](const AccountSlot& s) { return s.clientId == clientId; });
  if (slotList.empty()) co_return;
  // The list is saved and the active setting moved before any data is deleted. If a later step
  // fails, what remains is leftover data of an unlisted slot, not a listed slot that has lost its
  // settings.
  co_await self.saveSlots(slotList);
  if (self.store_.get(settings::kAccountsActive) == clientId) {
    co_await self.store_.set(settings::kAccountsActive, slotList.front().clientId);
  }
  // The saved WebDAV connections' passwords are one secret each, named by
  // the list's entries: read them before the list goes.
  const std::vector<std::string> webDavIds = savedWebDavIds(self.store_.getFor(settings::kWebDavConnections, clientId));
  // The separator is part of the suffix, so an identifier that happens to be the tail of a longer
  // one does not match the longer one's keys.
  std::string suffix(SettingsStore::kScopeSeparator);
  suffix += clientId;
  for (const auto& key : self.store_.prefs().keys()) {
    if (key.ends_with(suffix)) co_await self.store_.remove(key);
  }
  co_await self.store_.removeSecretsOf(clientId);
  // Only the name of the list's key is needed here, so it can be built although the loop above has
  // removed the list itself.
  const std::string listKey = self.store_.scopedKeyFor(settings::kWebDavConnections.key, clientId);
  for (const std::string& id : webDavIds)
    co_await self.store_.secure().remove(settings::webDavPasswordKey(listKey, id));
  // Without this the VPN owner would go on naming a slot that is gone.
  if (self.store_.get(settings::kVpnOwner) == clientId) co_await self.store_.reset(settings::kVpnOwner);
}

QCoro::Task<bool> AccountSlots::dedupeSlotsOn(AccountSlots self) {
  const auto slotList = self.listAccountSlots();
  // Groups by folded address, in the order of their first members.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& s : slotList) {
    const std::string k = trimmedLower(s.email);
    // Slots without an address are not duplicates of each other and stay out of the grouping.
    if (k.empty()) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == k; });
    if (it == groups.end()) {
      groups.push_back({k, {s.clientId}});
    } else {
      it->second.push_back(s.clientId);
    }
  }
  bool removedAny = false;
  for (const auto& [address, members] : groups) {
    if (members.size() < 2) continue;
    std::vector<std::string> roots;
    // Kept parallel to members, so roots[i] belongs to members[i] in the loops below. Empty
    // folders do not count as different: "", "/a" and "/a" give one distinct folder and go on,
    // while "/a" and "/b" give two and the group is left as it is.
    for (const auto& id : members) roots.push_back(self.store_.getFor(settings::kFsRoot, id));
    std::set<std::string> distinct;
    for (const auto& r : roots) {
      if (!r.empty()) distinct.insert(r);
    }
    // Accounts serving different folders are kept apart.
    if (distinct.size() >= 2) continue;
    std::string keeper;
    // The first member with a folder is kept, so the settings in use survive. Without any folder
    // the legacy slot is preferred, since removeAccountSlot would refuse to drop it, and failing
    // that the first in list order.
    for (std::size_t i = 0; i < members.size() && keeper.empty(); ++i) {
      if (!roots[i].empty()) keeper = members[i];
    }
    if (keeper.empty()) {
      for (const auto& id : members) {
        if (self.isLegacySlot(id)) keeper = id;
      }
    }
    if (keeper.empty()) keeper = members.front();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // A member with a folder stays even when it is not the keeper. For folders "", "/a" and "/a"
      // the second slot is the keeper, the first is removed and the third remains.
      if (members[i] == keeper || !roots[i].empty()) continue;
      co_await self.removeAccountSlot(members[i]);
      removedAny = true;
    }
    const std::string active = self.getOrCreateClientId();
    // Applies, for example, when two slots serve the same folder and the second is active: both
    // stay in the list, but the first, being the keeper, becomes active.
    if (active != keeper && std::find(members.begin(), members.end(), active) != members.end()) {
      co_await self.switchActiveSlot(keeper);
    }
  }
  co_return removedAny;
}

std::optional<std::string> AccountSlots::getVpnOwnerSlot() const {
  auto owner = settings::kVpnOwner.read(store_.prefs());
  // An empty stored value means the same as none, so callers get either nullopt or a non-empty
  // identifier. setVpnOwnerSlot follows the same rule and resets the setting for an empty one.
  if (!owner || owner->empty()) return std::nullopt;
  return owner;
}

QCoro::Task<void> AccountSlots::setVpnOwnerSlotOn(AccountSlots self, std::optional<std::string> clientId) {
  if (!clientId || clientId->empty()) {
    co_await self.store_.reset(settings::kVpnOwner);
  } else {
    co_await self.store_.set(settings::kVpnOwner, *clientId);
  }
}

QCoro::Task<void> AccountSlots::setDeviceIdOn(AccountSlots self, std::optional<std::int64_t> deviceId) {
  co_await self.store_.set(settings::kDeviceId, deviceId);
}

std::optional<std::int64_t> AccountSlots::getDeviceId() { return store_.get(settings::kDeviceId); }

QCoro::Task<void> AccountSlots::setAccountPasswordOn(AccountSlots self, std::optional<std::string> password) {
  co_await self.store_.writeSecret(settings::kAccountPassword, std::move(password));
}

QCoro::Task<std::optional<std::string>> AccountSlots::getAccountPasswordOn(AccountSlots self) {
  co_return co_await self.store_.readSecret(settings::kAccountPassword);
}

QCoro::Task<void> AccountSlots::setTokensOn(AccountSlots self, std::string accessToken, std::string refreshToken) {
  // One slot is fixed for both writes. If each looked it up anew, a switch during the first wait
  // would put the access token in one slot and the refresh token in another.
  const std::string active = self.getOrCreateClientId();
  co_await self.store_.writeSecretFor(settings::kAccessToken, active, std::move(accessToken));
  co_await self.store_.writeSecretFor(settings::kRefreshToken, active, std::move(refreshToken));
}

// Each operation runs over a copy of the object, so one started from a
// temporary (`AccountSlots(store).switchActiveSlot(id)`) may outlive it.
QCoro::Task<std::string> AccountSlots::addAccountSlot() { return addAccountSlotOn(*this); }
// These wrappers are plain functions, not coroutines: they need the object only until it is copied
// into the static coroutine's parameter. A new operation that waits should follow the same pair,
// using self and not this after a co_await.
QCoro::Task<void> AccountSlots::switchActiveSlot(std::string clientId) {
  return switchActiveSlotOn(*this, std::move(clientId));
}
QCoro::Task<void> AccountSlots::updateSlotMeta(std::string clientId, std::string email) {
  return updateSlotMetaOn(*this, std::move(clientId), std::move(email));
}
QCoro::Task<void> AccountSlots::setAccountEmail(std::optional<std::string> email) {
  return setAccountEmailOn(*this, std::move(email));
}
QCoro::Task<std::optional<std::string>> AccountSlots::switchToExistingAccountSlot(std::string email) {
  return switchToExistingAccountSlotOn(*this, std::move(email));
}
QCoro::Task<void> AccountSlots::removeAccountSlot(std::string clientId) {
  return removeAccountSlotOn(*this, std::move(clientId));
}
QCoro::Task<bool> AccountSlots::dedupeSlots() { return dedupeSlotsOn(*this); }
QCoro::Task<void> AccountSlots::setVpnOwnerSlot(std::optional<std::string> clientId) {
  return setVpnOwnerSlotOn(*this, std::move(clientId));
}
QCoro::Task<void> AccountSlots::setDeviceId(std::optional<std::int64_t> deviceId) {
  return setDeviceIdOn(*this, std::move(deviceId));
}
QCoro::Task<void> AccountSlots::setAccountPassword(std::optional<std::string> password) {
  return setAccountPasswordOn(*this, std::move(password));
}
QCoro::Task<std::optional<std::string>> AccountSlots::getAccountPassword() { return getAccountPasswordOn(*this); }
// The strings are taken by value and moved on, so the running write does not depend on the
// caller's own copies.
QCoro::Task<void> AccountSlots::setTokens(std::string accessToken, std::string refreshToken) {
  return setTokensOn(*this, std::move(accessToken), std::move(refreshToken));
}

}  // namespace ql
