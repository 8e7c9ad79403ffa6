#pragma once

#include "app/core/settings/account_slot.h"
#include "app/core/settings/setting.h"
#include "app/core/settings/split_tunnel_config.h"
#include "app/core/state/clock.h"
#include "app/core/state/operation_queue.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secure_store.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ql {

// The application's settings store over the preferences store: the key
// scheme, per-account scoping of keys, secrets, server liveness and the
// split-tunnel configuration; the account slots are AccountSlots'
// (app/core/accounts). Settings are declared in setting_list.h and read
// and written here by their declaration (`get(settings::kKillSwitch)`,
// `set(...)`, `getFor(setting, clientId)`), which applies their scope; the
// accessor classes (RoutingSettings, AppSettings, FloatingButtonSettings) add
// the conversions and rules over them.
//
// Scoping: a setting that belongs to one account slot lives under the base
// key for the legacy slot (the installation's first account) and under
// "<key>::a::<client id>" for every other slot.
//
// Reads are synchronous and come from memory; writes change memory at once
// and complete when durable. It keeps no copy of any setting. One instance
// serves the application; it is used from the event loop's thread only.
class SettingsStore {
 public:
  using UuidGenerator = std::function<std::string()>;

  // `newUuid` makes a UUID v4 in its 36-character text form; by default
  // the application's system UUID generator.
  SettingsStore(PrefsStore& prefs, SecureStore& secure, Clock& clock = SystemClock::instance(),
                UuidGenerator newUuid = {});

  PrefsStore& prefs() { return prefs_; }
  SecureStore& secure() { return secure_; }
  const Clock& clock() const { return clock_; }

  // The separator between a base key and a slot's client identifier.
  static constexpr std::string_view kScopeSeparator = "::a::";

  // ---- Declared settings ----
  // A per-account setting is read and written for the active slot; the
  // `For` forms name the slot (a global setting ignores it).
  template <typename T>
  T get(const Setting<T>& setting) {
    return setting.read(prefs_, storedKey(setting.key, setting.scope));
  }
  template <typename T>
  T getFor(const Setting<T>& setting, std::string_view clientId) {
    return setting.read(prefs_, storedKeyFor(setting.key, setting.scope, clientId));
  }
  template <typename T>
  PrefsWrite set(const Setting<T>& setting, std::type_identity_t<T> value) {
    return setting.write(prefs_, storedKey(setting.key, setting.scope), std::move(value));
  }
  template <typename T>
  PrefsWrite setFor(const Setting<T>& setting, std::string_view clientId, std::type_identity_t<T> value) {
    return setting.write(prefs_, storedKeyFor(setting.key, setting.scope, clientId), std::move(value));
  }
  // Removes the stored value, so the setting reads as its default.
  template <typename T>
  PrefsWrite reset(const Setting<T>& setting) {
    return remove(storedKey(setting.key, setting.scope));
  }
  // Secrets of the active slot (or global ones); nothing removes the secret.
  QCoro::Task<std::optional<std::string>> readSecret(SecretSetting secret);
  QCoro::Task<void> writeSecret(SecretSetting secret, std::optional<std::string> value);
  // The same for a named slot.
  QCoro::Task<std::optional<std::string>> readSecretFor(SecretSetting secret, std::string clientId);
  QCoro::Task<void> writeSecretFor(SecretSetting secret, std::string clientId, std::optional<std::string> value);

  // ---- Typed access by exact key (no scoping applied) ----
  std::optional<bool> getBool(std::string_view key) const { return prefs_.getBool(key); }
  std::optional<std::int64_t> getInt(std::string_view key) const { return prefs_.getInt(key); }
  std::optional<std::string> getString(std::string_view key) const { return prefs_.getString(key); }
  std::optional<StringList> getStringList(std::string_view key) const { return prefs_.getStringList(key); }
  bool contains(std::string_view key) const { return prefs_.contains(key); }

  PrefsWrite setBool(std::string_view key, bool value) { return prefs_.setBool(std::string(key), value); }
  PrefsWrite setInt(std::string_view key, std::int64_t value) { return prefs_.setInt(std::string(key), value); }
  PrefsWrite setString(std::string_view key, std::string value) {
    return prefs_.setString(std::string(key), std::move(value));
  }
  PrefsWrite setStringList(std::string_view key, StringList value) {
    return prefs_.setStringList(std::string(key), std::move(value));
  }
  PrefsWrite remove(std::string_view key) { return prefs_.remove(std::string(key)); }
  // Optional-value setters: nothing removes the key.
  PrefsWrite setOptionalString(std::string_view key, std::optional<std::string> value);
  PrefsWrite setOptionalInt(std::string_view key, std::optional<std::int64_t> value);

  // ---- Slot scope ----
  // The scoping of per-account settings needs three facts about the account
  // slots, kept here so the store depends on no accounts module: the active
  // slot, the legacy slot and the slot list after the first-slot check (a
  // new or single-account installation becomes its first slot). The slots
  // themselves are managed by AccountSlots (app/core/accounts).
  //
  // The active slot's client identifier (after the first-slot check).
  std::string activeClientId();
  // Whether `clientId` names the legacy slot. Does not run the first-slot
  // check.
  bool isLegacySlot(std::string_view clientId);
  // The stored slot list, in slot order (after the first-slot check).
  std::vector<AccountSlot> slotList();
  // A new client identifier for a slot.
  std::string newClientId() { return newUuid_(); }
  // `key` itself for the legacy slot, else key + "::a::" + clientId. The
  // identifier is compared exactly.
  std::string scopedKeyFor(std::string_view key, std::string_view clientId);
  // `key` scoped to the active slot.
  std::string accountScopedKey(std::string_view key);
  // The key a setting of this scope is stored under for the active slot, and
  // for `clientId`.
  std::string storedKey(std::string_view key, Scope scope);
  std::string storedKeyFor(std::string_view key, Scope scope, std::string_view clientId);
  // Removes every per-account secret of `clientId` (a removed slot's).
  QCoro::Task<void> removeSecretsOf(std::string clientId);

  // ---- Auto-connect on launch (per slot) ----
  bool getAutoConnectOnLaunch();
  QCoro::Task<void> setAutoConnectOnLaunch(bool enabled);
  // Turns the flag on for the active slot and off for every other; returns
  // the names (trimmed e-mail, else client id) of the slots that lost it.
  QCoro::Task<std::vector<std::string>> enableAutoConnectOnLaunchExclusive();

  // ---- Server liveness ----
  static constexpr std::int64_t kDeadWindowMs = 1'800'000;
  static constexpr std::int64_t kLivenessPruneAgeMs = 3'600'000;
  // Ids marked dead no longer than the dead window ago.
  std::set<std::string> getDeadServerIds() const;
  QCoro::Task<void> setServerDead(std::string serverId, bool dead);

  // ---- Split tunnel ----
  // Throws FormatError when the stored text is not JSON or names an unknown
  // mode, TypeError when a value has the wrong JSON type.
  SplitTunnelConfig getSplitTunnel() const;
  QCoro::Task<void> setSplitTunnel(SplitTunnelConfig config);

 private:
  std::string legacyClientId();
  void ensureAccounts();
  std::string activeClientIdNoCheck();
  QCoro::Task<void> migrateSecrets();
  QCoro::Task<void> migrateSecretsOnce();
  QCoro::Task<std::optional<std::string>> readSecretAt(std::string key);
  QCoro::Task<void> writeSecretAt(std::string key, std::optional<std::string> value);

  PrefsStore& prefs_;
  SecureStore& secure_;
  Clock& clock_;
  UuidGenerator newUuid_;
  bool accountsEnsured_ = false;
  // The move of secrets out of the preferences runs once, before the first
  // secret operation; concurrent callers wait for it in this queue.
  OperationQueue secretsMigrationQueue_;
  bool secretsMigrated_ = false;
};

}  // namespace ql
