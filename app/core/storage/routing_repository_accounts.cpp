// Account slotList and the per-slot account records of RoutingRepository.
#include "app/core/storage/prefs_keys.h"
#include "app/core/storage/routing_repository.h"
#include "app/core/storage/storage_error.h"
#include "app/core/storage/text_util.h"

#include <QDebug>

#include <algorithm>

namespace ql {

namespace {

// "<secret>" or "<secret>::a::<id>" for one of the per-slot secrets.
bool isSecretKey(std::string_view key) {
  for (auto secret : keys::kSlotSecrets) {
    if (key == secret) return true;
    if (key.starts_with(secret) && key.substr(secret.size()).starts_with(keys::kScopeSeparator) &&
        key.size() > secret.size() + keys::kScopeSeparator.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

void RoutingRepository::ensureAccounts() {
  if (accountsEnsured_) return;
  accountsEnsured_ = true;
  if (auto list = getString(keys::kAccountsList); list && !list->empty()) return;
  // A single-account installation (or a new one): its account becomes the
  // first slot and keeps the unscoped keys.
  AccountSlot first{legacyClientId(), getString(keys::kAccountEmail).value_or(""), ""};
  (void)saveSlots({first});
  (void)setString(keys::kAccountsActive, first.clientId);
}

bool RoutingRepository::slotListUnreadable() const {
  auto text = getString(keys::kAccountsList);
  if (!text || text->empty()) return false;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  return doc.is_discarded() || !doc.is_array();
}

PrefsWrite RoutingRepository::saveSlots(const std::vector<AccountSlot>& slotList) {
  return setString(keys::kAccountsList, AccountSlot::encodeList(slotList));
}

std::vector<AccountSlot> RoutingRepository::listAccountSlots() {
  ensureAccounts();
  return AccountSlot::decodeList(getString(keys::kAccountsList).value_or(""));
}

QCoro::Task<std::string> RoutingRepository::addAccountSlot() {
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
  auto saved = saveSlots(slotList);
  auto activated = setString(keys::kAccountsActive, id);
  co_await saved;
  co_await activated;
  co_return id;
}

QCoro::Task<void> RoutingRepository::switchActiveSlot(std::string clientId) {
  const auto slotList = listAccountSlots();
  const bool known =
      std::any_of(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == clientId; });
  if (!known) co_return;
  co_await setString(keys::kAccountsActive, clientId);
}

int RoutingRepository::defaultPortForSlot(std::string_view clientId) {
  const auto slotList = listAccountSlots();
  for (std::size_t i = 0; i < slotList.size(); ++i) {
    if (slotList[i].clientId == clientId) return 8080 + static_cast<int>(i);
  }
  return 8080;
}

QCoro::Task<void> RoutingRepository::updateSlotMeta(std::string clientId, std::string email) {
  auto slotList = listAccountSlots();
  const std::string wanted = trimmedLower(email);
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

QCoro::Task<void> RoutingRepository::setAccountEmail(std::optional<std::string> email) {
  const std::string active = getOrCreateClientId();
  co_await setOptionalString(scopedKeyFor(keys::kAccountEmail, active), email);
  co_await updateSlotMeta(active, email.value_or(""));
}

std::optional<std::string> RoutingRepository::getAccountEmail() {
  return getString(accountScopedKey(keys::kAccountEmail));
}

QCoro::Task<std::optional<std::string>> RoutingRepository::switchToExistingAccountSlot(std::string email) {
  ensureAccounts();
  const std::string wanted = trimmedLower(email);
  if (wanted.empty()) co_return std::nullopt;
  const std::string active = getOrCreateClientId();
  std::optional<std::string> found;
  for (const auto& s : listAccountSlots()) {
    if (s.clientId != active && trimmedLower(s.email) == wanted) {
      found = s.clientId;
      break;
    }
  }
  if (!found) co_return std::nullopt;
  if (!isLegacySlot(active) && getString(scopedKeyFor(keys::kFsRoot, active)).value_or("").empty()) {
    co_await removeAccountSlot(active);
  }
  co_await switchActiveSlot(*found);
  co_return found;
}

QCoro::Task<void> RoutingRepository::removeAccountSlot(std::string clientId) {
  ensureAccounts();
  if (isLegacySlot(clientId)) co_return;
  auto slotList = listAccountSlots();
  std::erase_if(slotList, [&](const AccountSlot& s) { return s.clientId == clientId; });
  if (slotList.empty()) co_return;
  co_await saveSlots(slotList);
  if (getString(keys::kAccountsActive) == clientId) {
    co_await setString(keys::kAccountsActive, slotList.front().clientId);
  }
  std::string suffix(keys::kScopeSeparator);
  suffix += clientId;
  for (const auto& key : prefs_.keys()) {
    if (key.ends_with(suffix)) co_await remove(key);
  }
  co_await removeSlotSecrets(clientId);
  if (getString(keys::kVpnOwner) == clientId) co_await remove(keys::kVpnOwner);
}

QCoro::Task<bool> RoutingRepository::dedupeSlots() {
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
    for (const auto& id : members) roots.push_back(getString(scopedKeyFor(keys::kFsRoot, id)).value_or(""));
    std::set<std::string> distinct;
    for (const auto& r : roots) {
      if (!r.empty()) distinct.insert(r);
    }
    // Accounts serving different folders are kept apart.
    if (distinct.size() >= 2) continue;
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
      if (members[i] == keeper || !roots[i].empty()) continue;
      co_await removeAccountSlot(members[i]);
      removedAny = true;
    }
    const std::string active = getOrCreateClientId();
    if (active != keeper && std::find(members.begin(), members.end(), active) != members.end()) {
      co_await switchActiveSlot(keeper);
    }
  }
  co_return removedAny;
}

std::optional<std::string> RoutingRepository::getVpnOwnerSlot() const {
  auto owner = getString(keys::kVpnOwner);
  if (!owner || owner->empty()) return std::nullopt;
  return owner;
}

QCoro::Task<void> RoutingRepository::setVpnOwnerSlot(std::optional<std::string> clientId) {
  if (!clientId || clientId->empty()) {
    co_await remove(keys::kVpnOwner);
  } else {
    co_await setString(keys::kVpnOwner, *clientId);
  }
}

bool RoutingRepository::getAutoConnectOnLaunch() {
  return getBool(accountScopedKey(keys::kAutoConnectOnLaunch)).value_or(false);
}

QCoro::Task<void> RoutingRepository::setAutoConnectOnLaunch(bool enabled) {
  co_await setBool(accountScopedKey(keys::kAutoConnectOnLaunch), enabled);
}

QCoro::Task<std::vector<std::string>> RoutingRepository::enableAutoConnectOnLaunchExclusive() {
  const std::string active = getOrCreateClientId();
  std::vector<std::string> cleared;
  for (const auto& s : listAccountSlots()) {
    if (s.clientId == active) continue;
    const std::string key = scopedKeyFor(keys::kAutoConnectOnLaunch, s.clientId);
    if (!getBool(key).value_or(false)) continue;
    co_await setBool(key, false);
    const std::string email = trimmed(s.email);
    cleared.push_back(email.empty() ? s.clientId : email);
  }
  co_await setBool(scopedKeyFor(keys::kAutoConnectOnLaunch, active), true);
  co_return cleared;
}

QCoro::Task<void> RoutingRepository::setDeviceId(std::optional<std::int64_t> deviceId) {
  co_await setOptionalInt(accountScopedKey(keys::kDeviceId), deviceId);
}

std::optional<std::int64_t> RoutingRepository::getDeviceId() { return getInt(accountScopedKey(keys::kDeviceId)); }

QCoro::Task<void> RoutingRepository::migrateSecrets() {
  if (secretsMigrated_) co_return;
  co_await secretsMigrationQueue_.run([this] { return migrateSecretsOnce(); });
}

QCoro::Task<void> RoutingRepository::migrateSecretsOnce() {
  if (secretsMigrated_) co_return;
  // A failure leaves the flag clear, so the next secret operation tries
  // again; entries already moved are gone from the preferences by then.
  for (const auto& key : prefs_.keys()) {
    if (!isSecretKey(key)) continue;
    if (auto value = getString(key)) {
      if (!(co_await secure_.read(key))) co_await secure_.write(key, *value);
    }
    // Whatever was stored in the clear goes, readable or not.
    co_await remove(key);
  }
  secretsMigrated_ = true;
}

QCoro::Task<void> RoutingRepository::removeSlotSecrets(std::string clientId) {
  co_await migrateSecrets();
  for (auto secret : keys::kSlotSecrets) co_await secure_.remove(scopedKeyFor(secret, clientId));
}

QCoro::Task<void> RoutingRepository::setAccountPassword(std::optional<std::string> password) {
  const std::string key = accountScopedKey(keys::kAccountPassword);
  co_await migrateSecrets();
  if (password) {
    co_await secure_.write(key, *password);
  } else {
    co_await secure_.remove(key);
  }
}

QCoro::Task<std::optional<std::string>> RoutingRepository::getAccountPassword() {
  const std::string key = accountScopedKey(keys::kAccountPassword);
  co_await migrateSecrets();
  co_return co_await secure_.read(key);
}

QCoro::Task<void> RoutingRepository::setTokens(std::string accessToken, std::string refreshToken) {
  const std::string active = getOrCreateClientId();
  co_await migrateSecrets();
  co_await secure_.write(scopedKeyFor(keys::kAccessToken, active), std::move(accessToken));
  co_await secure_.write(scopedKeyFor(keys::kRefreshToken, active), std::move(refreshToken));
}

}  // namespace ql
