/*
 * Builds the keys that settings are stored under and settles which client identifier is active and
 * which is legacy. For a per-account setting, storedKey goes through accountScopedKey and
 * activeClientId to scopedKeyFor. Those steps read identifiers with get, which itself asks
 * storedKey for a key, so the identifier settings must be global or the calls would never end.
 */
#include "app/core/settings/settings_store.h"

#include "app/core/settings/setting_list.h"
#include "app/core/util/uuid.h"

namespace ql {

SettingsStore::SettingsStore(PrefsStore& prefs, SecureStore& secure, Clock& clock, UuidGenerator newUuid)
    : prefs_(prefs), secure_(secure), clock_(clock), newUuid_(std::move(newUuid)) {
  if (!newUuid_) {
    newUuid_ = [] { return defaultUuidGenerator().newV4(); };
  }
}

PrefsWrite SettingsStore::setOptionalString(std::string_view key, std::optional<std::string> value) {
  if (!value) return remove(key);
  return setString(key, std::move(*value));
}

PrefsWrite SettingsStore::setOptionalInt(std::string_view key, std::optional<std::int64_t> value) {
  if (!value) return remove(key);
  return setInt(key, *value);
}

// Tries the stored legacy identifier, then the provisioning one, then makes a new one. Whichever
// is found or made is stored as the legacy identifier, so later calls stop at the first test.
std::string SettingsStore::legacyClientId() {
  if (auto id = get(settings::kLegacyClientId); id && !id->empty()) return *id;
  // Installations from before accounts existed already have an identifier
  // the account service knows: keep it.
  if (auto id = get(settings::kProvisioningClientId); id && !id->empty()) {
    (void)set(settings::kLegacyClientId, *id);
    return *id;
  }
  std::string id = newUuid_();
  (void)set(settings::kProvisioningClientId, id);
  (void)set(settings::kLegacyClientId, id);
  return id;
}

std::string SettingsStore::activeClientIdNoCheck() {
  if (auto id = get(settings::kAccountsActive)) return *id;
  return legacyClientId();
}

// The first-slot check must come first, as it may be what stores the active identifier.
std::string SettingsStore::activeClientId() {
  ensureAccounts();
  return activeClientIdNoCheck();
}

bool SettingsStore::isLegacySlot(std::string_view clientId) { return clientId == legacyClientId(); }

std::string SettingsStore::scopedKeyFor(std::string_view key, std::string_view clientId) {
  ensureAccounts();
  // For client "b", key "k" becomes "k::a::b"; for the legacy client it stays "k".
  if (clientId == legacyClientId()) return std::string(key);
  std::string scoped(key);
  scoped += kScopeSeparator;
  scoped += clientId;
  return scoped;
}

std::string SettingsStore::accountScopedKey(std::string_view key) { return scopedKeyFor(key, activeClientId()); }

std::string SettingsStore::storedKey(std::string_view key, Scope scope) {
  if (scope == Scope::global) return std::string(key);
  return accountScopedKey(key);
}

std::string SettingsStore::storedKeyFor(std::string_view key, Scope scope, std::string_view clientId) {
  if (scope == Scope::global) return std::string(key);
  return scopedKeyFor(key, clientId);
}

}  // namespace ql
