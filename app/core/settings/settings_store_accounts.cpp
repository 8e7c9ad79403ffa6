// The slot scope of SettingsStore (the first-slot check, the slot list it
// reads), the per-slot auto-connect flag and the secrets.
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/settings/text_util.h"
#include "app/core/storage/storage_error.h"
#include "app/core/util/json.h"

#include <QDebug>

#include <algorithm>

namespace ql {

namespace {

// "<secret>" or, for a per-slot secret, "<secret>::a::<id>".
bool isSecretKey(std::string_view key) {
  constexpr std::string_view separator = SettingsStore::kScopeSeparator;
  for (const SecretSetting& secret : settings::kSecrets) {
    if (key == secret.key) return true;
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
  accountsEnsured_ = true;
  if (!get(settings::kAccountsList).empty()) return;
  // A single-account installation (or a new one): its account becomes the
  // first slot and keeps the unscoped keys.
  AccountSlot first{legacyClientId(), settings::kAccountEmail.read(prefs_).value_or(""), ""};
  (void)set(settings::kAccountsList, AccountSlot::encodeList({first}));
  (void)set(settings::kAccountsActive, first.clientId);
}

std::vector<AccountSlot> SettingsStore::slotList() {
  ensureAccounts();
  return AccountSlot::decodeList(get(settings::kAccountsList));
}

bool SettingsStore::getAutoConnectOnLaunch() { return get(settings::kAutoConnectOnLaunch); }

QCoro::Task<void> SettingsStore::setAutoConnectOnLaunch(bool enabled) {
  co_await set(settings::kAutoConnectOnLaunch, enabled);
}

QCoro::Task<std::vector<std::string>> SettingsStore::enableAutoConnectOnLaunchExclusive() {
  const std::string active = activeClientId();
  std::vector<std::string> cleared;
  for (const auto& s : slotList()) {
    if (s.clientId == active) continue;
    if (!getFor(settings::kAutoConnectOnLaunch, s.clientId)) continue;
    co_await setFor(settings::kAutoConnectOnLaunch, s.clientId, false);
    const std::string email = trimmed(s.email);
    cleared.push_back(email.empty() ? s.clientId : email);
  }
  co_await setFor(settings::kAutoConnectOnLaunch, active, true);
  co_return cleared;
}

QCoro::Task<void> SettingsStore::migrateSecrets() {
  if (secretsMigrated_) co_return;
  auto migrate = [this] { return migrateSecretsOnce(); };
  co_await secretsMigrationQueue_.run(migrate);
}

QCoro::Task<void> SettingsStore::migrateSecretsOnce() {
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

QCoro::Task<void> SettingsStore::removeSecretsOf(std::string clientId) {
  co_await migrateSecrets();
  for (const SecretSetting& secret : settings::kSecrets) {
    if (secret.scope == Scope::account) co_await secure_.remove(scopedKeyFor(secret.key, clientId));
  }
}

QCoro::Task<std::optional<std::string>> SettingsStore::readSecret(SecretSetting secret) {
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
  co_await migrateSecrets();
  co_return co_await secure_.read(key);
}

QCoro::Task<void> SettingsStore::writeSecretAt(std::string key, std::optional<std::string> value) {
  co_await migrateSecrets();
  if (value) {
    co_await secure_.write(key, *value);
  } else {
    co_await secure_.remove(key);
  }
}

}  // namespace ql
