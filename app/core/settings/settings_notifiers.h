#pragma once

#include "app/core/routing/ad_block_mode.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/settings/setting.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/notifier.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class AppSettings;
class RoutingSettings;

// The holders of the routing choices and the application-wide switches.
// Each builds its value from the settings store on first use; each operation
// writes the store, waits for the write, tells the host where it must know,
// and only then publishes. A failed write ends the operation with its error
// and publishes nothing (the host is not called either). Operations of one
// holder run in the order they were started.

// A holder of one value: `set` writes it, optionally tells the host (whose
// failures the wrapper swallows), then publishes it.
template <typename T>
class ValueNotifier : public Notifier<T> {
 public:
  using Write = std::function<QCoro::Task<void>(T)>;

  ValueNotifier(typename Notifier<T>::Build build, Write write, Write tellHost = {})
      : Notifier<T>(std::move(build)), write_(std::move(write)), tellHost_(std::move(tellHost)) {}

  QCoro::Task<void> set(T value) {
    return this->run([this, value]() { return setStep(value); });
  }

 private:
  QCoro::Task<void> setStep(T value) {
    co_await write_(value);
    if (tellHost_) co_await tellHost_(value);
    this->publish(std::move(value));
  }

  Write write_;
  Write tellHost_;
};

// The holder of one declared setting, as stored: it reads the setting from
// the store (for the active slot when the setting is per account) and `set`
// writes it there. A per-account holder must also be rebuilt when the active
// slot changes (`dependOn`); the state container does that for the holders it
// makes.
template <typename T>
class SettingNotifier : public ValueNotifier<T> {
 public:
  using Write = typename ValueNotifier<T>::Write;

  SettingNotifier(SettingsStore& store, Setting<T> setting, Write tellHost = {})
      : ValueNotifier<T>([&store, setting] { return store.get(setting); }, writer(store, setting), std::move(tellHost)),
        setting_(setting) {}

  const Setting<T>& setting() const { return setting_; }

 private:
  // Made outside any coroutine: the closure owns nothing but the store's
  // address and the declaration.
  static Write writer(SettingsStore& store, Setting<T> setting) {
    return [&store, setting](T value) { return write(store, setting, std::move(value)); };
  }
  static QCoro::Task<void> write(SettingsStore& store, Setting<T> setting, T value) {
    co_await store.set(setting, std::move(value));
  }

  Setting<T> setting_;
};

// The chosen server or special choice; none when nothing is chosen.
class DefaultServerNotifier : public ValueNotifier<std::optional<std::string>> {
 public:
  explicit DefaultServerNotifier(RoutingSettings& routing);
};

class AdBlockModeNotifier : public ValueNotifier<AdBlockMode> {
 public:
  explicit AdBlockModeNotifier(RoutingSettings& routing);
};

enum class ThemeMode { system, light, dark };
// "light" and "dark"; any other text is system.
ThemeMode themeModeFromName(std::string_view name);
std::string_view themeModeName(ThemeMode mode);

// Setting system removes the stored key.
class AppThemeModeNotifier : public ValueNotifier<ThemeMode> {
 public:
  explicit AppThemeModeNotifier(AppSettings& app);
};

// The per-application route rules. A stored list that cannot be decoded is
// shown without its unreadable rules; changing it then fails (the store
// refuses to overwrite it), so nothing stored is lost.
class RoutingRulesNotifier : public Notifier<std::vector<AppRouteRule>> {
 public:
  explicit RoutingRulesNotifier(RoutingSettings& routing);

  // Drops the rule of the same program, appends the new one; publishes the
  // list the store returns.
  QCoro::Task<void> upsert(AppRouteRule rule);
  QCoro::Task<void> remove(std::string packageName);

 private:
  QCoro::Task<void> upsertStep(AppRouteRule rule);
  QCoro::Task<void> removeStep(std::string packageName);
  RoutingSettings& routing_;
};

// Where Russian traffic goes. `set` stores and publishes the target, then
// waits for the per-application rules of the Russian programs to be
// rewritten for it (the reconcile step).
class RuRouteTargetNotifier : public Notifier<std::string> {
 public:
  using Reconcile = std::function<QCoro::Task<void>()>;
  RuRouteTargetNotifier(RoutingSettings& routing, Reconcile reconcile);

  QCoro::Task<void> set(std::string target);

 private:
  QCoro::Task<void> setStep(std::string target);
  RoutingSettings& routing_;
  Reconcile reconcile_;
};

// The effective Russian domain list (the service's list with the user's
// edits); every operation publishes the list read again.
class RuDomainsNotifier : public Notifier<std::vector<std::string>> {
 public:
  explicit RuDomainsNotifier(RoutingSettings& routing);

  QCoro::Task<void> addDomain(std::string domain);
  QCoro::Task<void> removeDomain(std::string domain);
  // The list the account service sent.
  QCoro::Task<void> setServerList(std::vector<std::string> domains);

 private:
  QCoro::Task<void> publishAfter(QCoro::Task<void> write);
  RoutingSettings& routing_;
};

// Destinations always sent through the tunnel (the built-in list when the
// service sent none).
class ForceTunnelNotifier : public Notifier<std::vector<std::string>> {
 public:
  explicit ForceTunnelNotifier(RoutingSettings& routing);
  QCoro::Task<void> setServerList(std::vector<std::string> entries);

 private:
  QCoro::Task<void> step(std::vector<std::string> entries);
  RoutingSettings& routing_;
};

// One of the five server-id sets (insertion order, no repeats). `add` and
// `remove` publish a copy of the value current when the write finished,
// with the one change.
class ServerIdSetNotifier : public Notifier<std::vector<std::string>> {
 public:
  using Getter = std::function<std::vector<std::string>()>;
  using Change = std::function<QCoro::Task<void>(std::string)>;

  ServerIdSetNotifier(Getter get, Change add, Change remove);

  QCoro::Task<void> add(std::string id);
  QCoro::Task<void> remove(std::string id);

 private:
  QCoro::Task<void> step(QCoro::Task<void> write, std::string id, bool adding);
  Change add_;
  Change remove_;
};

class ManagedServerIdsNotifier : public ServerIdSetNotifier {
 public:
  explicit ManagedServerIdsNotifier(RoutingSettings& routing);
};
class RuServerIdsNotifier : public ServerIdSetNotifier {
 public:
  explicit RuServerIdsNotifier(RoutingSettings& routing);
};
class NonForeignServerIdsNotifier : public ServerIdSetNotifier {
 public:
  explicit NonForeignServerIdsNotifier(RoutingSettings& routing);
};
class WhitelistServerIdsNotifier : public ServerIdSetNotifier {
 public:
  explicit WhitelistServerIdsNotifier(RoutingSettings& routing);
};
class ProxyServerIdsNotifier : public ServerIdSetNotifier {
 public:
  explicit ProxyServerIdsNotifier(RoutingSettings& routing);
};

// Server id -> group name. `set` trims the group (an empty one removes the
// entry) and publishes the map read again.
class ServerGroupsNotifier : public Notifier<std::map<std::string, std::string>> {
 public:
  explicit ServerGroupsNotifier(RoutingSettings& routing);
  QCoro::Task<void> set(std::string serverId, std::string group);

 private:
  QCoro::Task<void> step(std::string serverId, std::string group);
  RoutingSettings& routing_;
};

// Connect when the application starts, for the active slot; rebuilt when
// the active slot changes. Only one slot has it on.
class AutoConnectOnLaunchNotifier : public Notifier<bool> {
 public:
  explicit AutoConnectOnLaunchNotifier(SettingsStore& repo);

  // On for the active slot, off for every other; returns the names of the
  // slots that lost it.
  QCoro::Task<std::vector<std::string>> enableExclusive();
  // Switching on goes through enableExclusive.
  QCoro::Task<void> set(bool on);

 private:
  QCoro::Task<std::vector<std::string>> enableStep();
  QCoro::Task<void> disableStep();
  SettingsStore& repo_;
};

}  // namespace ql
