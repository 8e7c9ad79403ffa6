// Account slotList and the per-slot account records of SettingsStore.
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/settings/text_util.h"
#include "app/core/storage/storage_error.h"
#include "app/core/util/json.h"

#include <QDebug>

#include <algorithm>

namespace ql {

namespace {

// The ids of a stored WebDAV connection list; none when it does not read.
std::vector<std::string> savedWebDavIds(const std::string& text) {
  // Text that is not a JSON array gives no ids, and an entry without a non-empty string id is
  // skipped, so one bad entry does not hide the others.
  std::vector<std::string> ids;
  if (text.empty()) return ids;
  const auto doc = parseJsonText<nlohmann::json>(text);
  if (doc.is_discarded() || !doc.is_array()) return ids;
  for (const auto& entry : doc) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id != entry.end() && id->is_string() && !id->get<std::string>().empty()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

// "<secret>" or, for a per-slot secret, "<secret>::a::<id>".
bool isSecretKey(std::string_view key) {
  constexpr std::string_view separator = SettingsStore::kScopeSeparator;
  for (const SecretSetting& secret : settings::kSecrets) {
    if (key == secret.key) return true;
    // The separator must follow the secret's name directly, so a longer name that merely begins
    // the same way does not match. The size test asks for at least one character after it:
    // "<secret>::a::" alone is not a secret key.
    if (secret.scope == Scope::account && key.starts_with(secret.key) &&
        key.substr(secret.key.size()).starts_with(separator) && key.size() > secret.key.size() + separator.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

void SettingsStore::ensureAccounts() {
  if (accountsEnsured_) return;
  // Set before the work below, so that a scoped key lookup made during it returns at once instead
  // of entering this check again.
  accountsEnsured_ = true;
  // Tests the raw text, not the decoded slots: a list that is present but cannot be decoded is not
  // replaced by a fresh first slot.
  if (!get(settings::kAccountsList).empty()) return;
  // A single-account installation (or a new one): its account becomes the
  // first slot and keeps the unscoped keys.
  AccountSlot first{legacyClientId(), settings::kAccountEmail.read(prefs_).value_or(""), ""};
  (void)saveSlots({first});
  (void)set(settings::kAccountsActive, first.clientId);
}

// No stored text counts as readable, since there is nothing to lose. Text that parses but is not
// an array, such as "{}", counts as unreadable.
bool SettingsStore::slotListUnreadable() const {
  const std::string text = settings::kAccountsList.read(prefs_);
  if (text.empty()) return false;
  // The same reading as AccountSlot::decodeList: a list it cannot use is
  // never written over.
  auto doc = parseJsonText<nlohmann::json>(text);
  return doc.is_discarded() || !doc.is_array();
}

// The new list is in memory when this returns, so a read straight afterwards sees it; await the
// result to know that it is durable.
PrefsWrite SettingsStore::saveSlots(const std::vector<AccountSlot>& slotList) {
  return set(settings::kAccountsList, AccountSlot::encodeList(slotList));
}

std::vector<AccountSlot> SettingsStore::listAccountSlots() {
  ensureAccounts();
  return AccountSlot::decodeList(get(settings::kAccountsList));
}

QCoro::Task<std::string> SettingsStore::addAccountSlot() {
  ensureAccounts();
  // An unreadable list reads as empty; saving "empty + new" would drop every
  // slot in it, the legacy one included. Leave it for repair instead.
  if (slotListUnreadable()) {
    qWarning() << "accounts: the stored account list cannot be read; not adding a slot over it";
    throw FormatError("the stored account list cannot be read; it was left unchanged");
  }
  auto slotList = listAccountSlots();
  std::string id = newUuid_();
  slotList.push_back({id, "", ""});
  // Both writes are started before either is awaited, so no other task on the event loop can see
  // the new slot listed but not yet active, or the reverse.
  auto saved = saveSlots(slotList);
  auto activated = set(settings::kAccountsActive, id);
  co_await saved;
  co_await activated;
  co_return id;
}

QCoro::Task<void> SettingsStore::switchActiveSlot(std::string clientId) {
  const auto slotList = listAccountSlots();
  const bool known =
      std::any_of(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == clientId; });
  // An identifier that is not in the list changes nothing, so the active slot cannot be pointed at
  // an unknown account.
  if (!known) co_return;
  co_await set(settings::kAccountsActive, clientId);
}

int SettingsStore::defaultPortForSlot(std::string_view clientId) {
  std::int64_t base = get(settings::kFsBasePort);
  // A base that is no port reads as the default (0 would let the system pick
  // any port).
  if (base < 1 || base > 65535) base = settings::kFsBasePort.fallback;
  const auto slotList = listAccountSlots();
  for (std::size_t i = 0; i < slotList.size(); ++i) {
    // The port is the base plus the slot's position: with base 8000 the third slot gets 8002.
    // Removing an earlier slot therefore moves the ports of those after it. An identifier not in
    // the list gets the base itself.
    if (slotList[i].clientId == clientId) return static_cast<int>(base) + static_cast<int>(i);
  }
  return static_cast<int>(base);
}

QCoro::Task<void> SettingsStore::updateSlotMeta(std::string clientId, std::string email) {
  auto slotList = listAccountSlots();
  const std::string wanted = trimmedLower(email);
  // An address already held by another slot, ignoring case and outer spaces, is not recorded a
  // second time. An empty address skips this test, so several slots may have none.
  if (!wanted.empty()) {
    for (const auto& s : slotList) {
      if (s.clientId != clientId && trimmedLower(s.email) == wanted) co_return;
    }
  }
  if (slotListUnreadable()) {
    qWarning() << "accounts: the stored account list cannot be read; slot e-mail not recorded";
    co_return;
  }
  for (auto& s : slotList) {
    if (s.clientId == clientId) s = s.copyWith(email);
  }
  co_await saveSlots(slotList);
}

// The operations below that wait in the middle take the active slot once, at
// their start: the account switcher may change it meanwhile, and the rest of
// the operation must not land on another account.

QCoro::Task<void> SettingsStore::setAccountEmail(std::optional<std::string> email) {
  const std::string active = getOrCreateClientId();
  co_await setFor(settings::kAccountEmail, active, email);
  // Runs after the setting itself is stored. The slot record may refuse the address as a
  // duplicate, and the setting keeps it even then.
  co_await updateSlotMeta(active, email.value_or(""));
}

std::optional<std::string> SettingsStore::getAccountEmail() { return get(settings::kAccountEmail); }

QCoro::Task<std::optional<std::string>> SettingsStore::switchToExistingAccountSlot(std::string email) {
  ensureAccounts();
  const std::string wanted = trimmedLower(email);
  if (wanted.empty()) co_return std::nullopt;
  const std::string active = getOrCreateClientId();
  std::optional<std::string> found;
  for (const auto& s : listAccountSlots()) {
    // The active slot is passed over, so a result always means a change to a different slot; none
    // means that nothing was changed.
    if (s.clientId != active && trimmedLower(s.email) == wanted) {
      found = s.clientId;
      break;
    }
  }
  if (!found) co_return std::nullopt;
  // The slot being left is dropped only when it is not the legacy one and has no folder set;
  // otherwise it stays in the list.
  if (!isLegacySlot(active) && getFor(settings::kFsRoot, active).empty()) {
    co_await removeAccountSlot(active);
  }
  // Comes after the removal, which makes the first remaining slot active when it removes the
  // active one; this call then settles on the slot that was found.
  co_await switchActiveSlot(*found);
  co_return found;
}

QCoro::Task<void> SettingsStore::removeAccountSlot(std::string clientId) {
  ensureAccounts();
  // The legacy slot's settings lie under the unscoped keys, which the suffix sweep below could not
  // find.
  if (isLegacySlot(clientId)) co_return;
  auto slotList = listAccountSlots();
  std::erase_if(slotList, [&](const AccountSlot& s) { return s.clientId == clientId; });
  // The last slot is never removed, so a list that had slots does not become empty here.
  if (slotList.empty()) co_return;
  co_await saveSlots(slotList);
  // Read after the list is saved, so a switch made during that wait is respected and only a
  // removed active slot is replaced.
  if (get(settings::kAccountsActive) == clientId) {
    co_await set(settings::kAccountsActive, slotList.front().clientId);
  }
  // The saved WebDAV connections' passwords are one secret each, named by
  // the list's entries: read them before the list goes.
  const std::vector<std::string> webDavIds = savedWebDavIds(getFor(settings::kWebDavConnections, clientId));
  std::string suffix(kScopeSeparator);
  suffix += clientId;
  // For client "b" this removes each key ending in "::a::b". That includes secrets still in the
  // preferences, which are thus gone before the migration in the next step could move them.
  for (const auto& key : prefs_.keys()) {
    if (key.ends_with(suffix)) co_await remove(key);
  }
  co_await removeSlotSecrets(clientId);
  const std::string listKey = scopedKeyFor(settings::kWebDavConnections.key, clientId);
  // The password keys are built from the scoped list key and the entry id, so the per-slot secret
  // removal above does not cover them.
  for (const std::string& id : webDavIds) co_await secure_.remove(settings::webDavPasswordKey(listKey, id));
  if (get(settings::kVpnOwner) == clientId) co_await reset(settings::kVpnOwner);
}

// Merges slots that share an address. With folders "", "/a" and "" the second slot is the keeper
// and the other two are offered for removal. Slots without an address are never grouped.
QCoro::Task<bool> SettingsStore::dedupeSlots() {
  ensureAccounts();
  const auto slotList = listAccountSlots();
  // Groups by folded address, in the order of their first members.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& s : slotList) {
    const std::string k = trimmedLower(s.email);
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
    // Kept in step with members: roots[i] is the folder of members[i], which the loops below rely
    // on.
    for (const auto& id : members) roots.push_back(getFor(settings::kFsRoot, id));
    // Empty folders do not count: "/a" and "" give one distinct folder and the group is handled,
    // while "/a" and "/b" give two and it is left alone.
    std::set<std::string> distinct;
    for (const auto& r : roots) {
      if (!r.empty()) distinct.insert(r);
    }
    // Accounts serving different folders are kept apart.
    if (distinct.size() >= 2) continue;
    // The order of preference is the first member with a folder, then the legacy slot, then the
    // first member.
    std::string keeper;
    for (std::size_t i = 0; i < members.size() && keeper.empty(); ++i) {
      if (!roots[i].empty()) keeper = members[i];
    }
    if (keeper.empty()) {
      for (const auto& id : members) {
        if (isLegacySlot(id)) keeper = id;
      }
    }
    if (keeper.empty()) keeper = members.front();
    for (std::size_t i = 0; i < members.size(); ++i) {
      // A slot with a folder is kept even when it is not the keeper, so two slots both serving
      // "/a" stay.
      if (members[i] == keeper || !roots[i].empty()) continue;
      co_await removeAccountSlot(members[i]);
      removedAny = true;
    }
    // Asked again for each group, because a removal above may have changed the active slot. Only
    // an active slot that belongs to this group is moved to its keeper.
    const std::string active = getOrCreateClientId();
    if (active != keeper && std::find(members.begin(), members.end(), active) != members.end()) {
      co_await switchActiveSlot(keeper);
    }
  }
  co_return removedAny;
}

std::optional<std::string> SettingsStore::getVpnOwnerSlot() const {
  // Reads through the declaration because the store's get is not const. A stored empty owner is
  // reported as none, matching the setter, which removes the key for an empty identifier.
  auto owner = settings::kVpnOwner.read(prefs_);
  if (!owner || owner->empty()) return std::nullopt;
  return owner;
}

QCoro::Task<void> SettingsStore::setVpnOwnerSlot(std::optional<std::string> clientId) {
  if (!clientId || clientId->empty()) {
    co_await reset(settings::kVpnOwner);
  } else {
    co_await set(settings::kVpnOwner, *clientId);
  }
}

bool SettingsStore::getAutoConnectOnLaunch() { return get(settings::kAutoConnectOnLaunch); }

QCoro::Task<void> SettingsStore::setAutoConnectOnLaunch(bool enabled) {
  co_await set(settings::kAutoConnectOnLaunch, enabled);
}

QCoro::Task<std::vector<std::string>> SettingsStore::enableAutoConnectOnLaunchExclusive() {
  const std::string active = getOrCreateClientId();
  std::vector<std::string> cleared;
  for (const auto& s : listAccountSlots()) {
    if (s.clientId == active) continue;
    // Slots that already have the flag off are neither written nor reported.
    if (!getFor(settings::kAutoConnectOnLaunch, s.clientId)) continue;
    co_await setFor(settings::kAutoConnectOnLaunch, s.clientId, false);
    const std::string email = trimmed(s.email);
    cleared.push_back(email.empty() ? s.clientId : email);
  }
  // Last on purpose of order: if clearing another slot fails, the exception leaves before the flag
  // is turned on here, so the failure does not add a second slot with it on.
  co_await setFor(settings::kAutoConnectOnLaunch, active, true);
  co_return cleared;
}

QCoro::Task<void> SettingsStore::setDeviceId(std::optional<std::int64_t> deviceId) {
  co_await set(settings::kDeviceId, deviceId);
}

std::optional<std::int64_t> SettingsStore::getDeviceId() { return get(settings::kDeviceId); }

QCoro::Task<void> SettingsStore::migrateSecrets() {
  if (secretsMigrated_) co_return;
  // Held in a local so that the closure lives in this coroutine's frame until the queued run has
  // finished.
  auto migrate = [this] { return migrateSecretsOnce(); };
  co_await secretsMigrationQueue_.run(migrate);
}

QCoro::Task<void> SettingsStore::migrateSecretsOnce() {
  // Checked again because callers may have queued while the first run was under way; they find the
  // work done and leave.
  if (secretsMigrated_) co_return;
  // A failure leaves the flag clear, so the next secret operation tries
  // again; entries already moved are gone from the preferences by then.
  for (const auto& key : prefs_.keys()) {
    if (!isSecretKey(key)) continue;
    if (auto value = getString(key)) {
      // A value already in the secure store wins over the one in the preferences. The write is
      // awaited before the key is removed below, so a failed write leaves the old entry in place
      // for the next try.
      if (!(co_await secure_.read(key))) co_await secure_.write(key, *value);
    }
    // Whatever was stored in the clear goes, readable or not.
    co_await remove(key);
  }
  secretsMigrated_ = true;
}

QCoro::Task<void> SettingsStore::removeSlotSecrets(std::string clientId) {
  co_await migrateSecrets();
  for (const SecretSetting& secret : settings::kSecrets) {
    // Global secrets are shared by all slots and must outlive the removal of one.
    if (secret.scope == Scope::account) co_await secure_.remove(scopedKeyFor(secret.key, clientId));
  }
}

QCoro::Task<std::optional<std::string>> SettingsStore::readSecret(SecretSetting secret) {
  // The key is worked out before the wait for the migration, so a switch of account meanwhile does
  // not redirect the read.
  co_return co_await readSecretAt(storedKey(secret.key, secret.scope));
}

QCoro::Task<void> SettingsStore::writeSecret(SecretSetting secret, std::optional<std::string> value) {
  co_await writeSecretAt(storedKey(secret.key, secret.scope), std::move(value));
}

QCoro::Task<std::optional<std::string>> SettingsStore::readSecretFor(SecretSetting secret, std::string clientId) {
  co_return co_await readSecretAt(storedKeyFor(secret.key, secret.scope, clientId));
}

QCoro::Task<void> SettingsStore::writeSecretFor(SecretSetting secret, std::string clientId,
                                                std::optional<std::string> value) {
  co_await writeSecretAt(storedKeyFor(secret.key, secret.scope, clientId), std::move(value));
}

QCoro::Task<std::optional<std::string>> SettingsStore::readSecretAt(std::string key) {
  // Without this wait, a secret still lying in the preferences would read as absent.
  co_await migrateSecrets();
  co_return co_await secure_.read(key);
}

QCoro::Task<void> SettingsStore::writeSecretAt(std::string key, std::optional<std::string> value) {
  // The migration must come first for removals too: a secret removed before it would be brought
  // back when the old copy in the preferences was moved over.
  co_await migrateSecrets();
  if (value) {
    co_await secure_.write(key, *value);
  } else {
    co_await secure_.remove(key);
  }
}

QCoro::Task<void> SettingsStore::setAccountPassword(std::optional<std::string> password) {
  co_await writeSecret(settings::kAccountPassword, std::move(password));
}

QCoro::Task<std::optional<std::string>> SettingsStore::getAccountPassword() {
  co_return co_await readSecret(settings::kAccountPassword);
}

QCoro::Task<void> SettingsStore::setTokens(std::string accessToken, std::string refreshToken) {
  // The slot is fixed once for both tokens, so a switch during the waits below cannot split the
  // pair between two accounts.
  const std::string active = getOrCreateClientId();
  co_await migrateSecrets();
  co_await secure_.write(scopedKeyFor(settings::kAccessToken.key, active), std::move(accessToken));
  co_await secure_.write(scopedKeyFor(settings::kRefreshToken.key, active), std::move(refreshToken));
}

}  // namespace ql
