#include "app/core/account_sync/managed_server_sync.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/models/server_parsers.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn/server_choice_values.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {
namespace {

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool isOffered(const AppServer& entry) {
  return entry.kind == QLatin1String("config") || entry.kind == QLatin1String("config_ru") || entry.perDevice;
}
bool isWgProvision(const AppServer& entry) { return entry.kind == QLatin1String("wg_provision"); }
bool isRussian(const AppServer& entry) {
  return entry.kind == QLatin1String("config_ru") || entry.region == QStringLiteral("ru");
}
bool isForeign(const AppServer& entry) { return !isRussian(entry) && entry.isForeign; }
bool isNonForeign(const AppServer& entry) { return !isRussian(entry) && !entry.isForeign; }
bool neverTaken(const Server& s) { return s.is<Hysteria2Server>() || s.is<TuicServer>(); }

// Brings `id`'s membership of one id set in line with `wanted`; writes only
// on a change.
QCoro::Task<void> follow(ServerIdSetNotifier& set, std::string id, bool wanted) {
  const bool member = contains(set.value(), id);
  if (wanted && !member) co_await set.add(id);
  if (!wanted && member) co_await set.remove(id);
}

QCoro::Task<void> setGroup(ServerGroupsNotifier& groups, std::string id, std::string group) {
  const std::string wanted = QString::fromStdString(group).trimmed().toStdString();
  const auto& now = groups.value();
  const auto it = now.find(id);
  const std::string current = it == now.end() ? std::string() : it->second;
  if (current != wanted) co_await groups.set(id, wanted);
}

std::optional<Server> parsed(const QString& text, const std::string& id, const std::string& name) {
  try {
    return parseServerConfig(text.toStdString(), name).copyWith(id, name);
  } catch (...) {
    // A configuration that does not parse leaves no new server.
    return std::nullopt;
  }
}

QCoro::Task<void> mergeServerList(SettingsServices& settings) {
  BillingApiService& billing = settings.core().billingApiService();
  const QList<AppServer> offered = co_await billing.getServers();

  ServerRepository& repository = settings.serverRepository();
  co_await repository.load();
  // The list as this run leaves it, by id; written once at the end.
  std::map<std::string, Server> stored;
  for (const Server& s : repository.getAll()) stored.insert_or_assign(s.id(), s);
  ServerListBatch batch;
  const auto put = [&](const Server& s) {
    stored.insert_or_assign(s.id(), s);
    batch.put.push_back(s);
  };
  const auto drop = [&](const std::string& id) {
    stored.erase(id);
    std::erase_if(batch.put, [&](const Server& s) { return s.id() == id; });
    batch.removeIds.push_back(id);
  };

  std::optional<std::string> selection = settings.defaultServerId().value();
  const std::optional<std::string> selectionBefore = selection;
  const QString clientId = QString::fromStdString(AccountSlots(settings.settingsStore()).getOrCreateClientId());
  std::set<std::string> seen;
  std::vector<std::string> added;

  for (const AppServer& entry : offered) {
    if (!isOffered(entry)) continue;
    const std::string id = std::string(kManagedIdPrefix) + std::to_string(entry.id);
    const std::string name = entry.name.toStdString();
    seen.insert(id);

    co_await setGroup(settings.serverGroups(), id, entry.group.toStdString());
    co_await follow(settings.whitelistServerIds(), id, entry.isWhitelist);
    co_await follow(settings.proxyServerIds(), id, entry.isProxy);
    co_await follow(settings.ruServerIds(), id, isRussian(entry));
    co_await follow(settings.nonForeignServerIds(), id, isNonForeign(entry));

    const auto existing = stored.find(id);
    const QString listed = entry.config.trimmed();
    QString text;
    if (entry.perDevice && isWgProvision(entry) && existing != stored.end()) {
      // A WireGuard node's configuration for this device is provisioned
      // once and kept; only a protocol that is never taken goes.
      if (neverTaken(existing->second)) drop(id);
      continue;
    }
    if (entry.perDevice && (isForeign(entry) || isRussian(entry) || isWgProvision(entry) || selection == id)) {
      try {
        text = (co_await billing.provisionDeviceOnNode(clientId, entry.id)).trimmed();
      } catch (...) {
        text = listed;
      }
    } else {
      text = listed;
    }
    if (text.isEmpty()) text = listed;
    if (text.isEmpty()) continue;  // a stored server stays

    const std::optional<Server> fresh = parsed(text, id, name);
    if (fresh && neverTaken(*fresh)) {
      if (existing != stored.end()) drop(id);
      continue;
    }
    if (!fresh) continue;
    if (existing == stored.end()) {
      put(*fresh);
      added.push_back(id);
      if (isForeign(entry) && !selection) selection = std::string(kAutoForeign);
    } else if (!(existing->second == *fresh)) {
      put(*fresh);
    }
  }

  // The registration server goes with the first per-device WireGuard node.
  const auto firstWg = std::find_if(offered.begin(), offered.end(), isWgProvision);
  if (firstWg != offered.end()) {
    for (const std::string& id : std::vector<std::string>(settings.managedServerIds().value())) {
      if (!id.starts_with(kManagedIdPrefix))
        co_await setGroup(settings.serverGroups(), id, firstWg->group.toStdString());
    }
  }

  // Withdrawn servers.
  std::vector<std::string> withdrawn;
  for (const std::string& id : settings.managedServerIds().value()) {
    if (id.starts_with(kManagedIdPrefix) && !seen.contains(id)) withdrawn.push_back(id);
  }
  for (const std::string& id : withdrawn) drop(id);

  co_await settings.servers().replaceBatch(std::move(batch));

  // The managed set follows the stored managed servers (a server of a
  // protocol never taken leaves it with its server).
  for (const std::string& id : seen) co_await follow(settings.managedServerIds(), id, stored.contains(id));
  for (const std::string& id : withdrawn) {
    co_await settings.managedServerIds().remove(id);
    co_await follow(settings.ruServerIds(), id, false);
    co_await follow(settings.nonForeignServerIds(), id, false);
    co_await follow(settings.whitelistServerIds(), id, false);
    co_await follow(settings.proxyServerIds(), id, false);
    co_await setGroup(settings.serverGroups(), id, std::string());
  }

  // A selection that names what is no longer stored.
  std::set<std::string> storedIds;
  for (const auto& [id, server] : stored) storedIds.insert(id);
  if (isUnavailableManagedSelection(selection, storedIds, settings.serverGroups().value())) {
    selection = std::string(kAutoForeign);
  }
  if (selection != selectionBefore) co_await settings.defaultServerId().set(selection);
}

QCoro::Task<void> refreshRuDomains(SettingsServices& settings) {
  try {
    const QStringList domains = co_await settings.core().billingApiService().getRuDomains();
    std::vector<std::string> list;
    for (const QString& d : domains) list.push_back(d.toStdString());
    co_await settings.ruDomains().setServerList(std::move(list));
  } catch (...) {
    // A best-effort duty: the stored list stays until the next sync.
  }
}

QCoro::Task<void> refreshForceTunnel(SettingsServices& settings) {
  try {
    const QStringList entries = co_await settings.core().billingApiService().getForceTunnel();
    if (!entries.isEmpty()) {
      std::vector<std::string> list;
      for (const QString& e : entries) list.push_back(e.toStdString());
      co_await settings.forceTunnel().setServerList(std::move(list));
    }
  } catch (...) {
    // A best-effort duty: the stored list stays until the next sync.
  }
}

QCoro::Task<void> refreshFsRelays(SettingsServices& settings, FileServerControllers& files) {
  try {
    const QList<FsRelay> relays = co_await settings.core().billingApiService().getFsRelays();
    if (!relays.isEmpty()) co_await files.active().setFsRelays(std::vector<FsRelay>(relays.begin(), relays.end()));
  } catch (...) {
    // A best-effort duty: the stored relays stay until the next sync.
  }
}

// The run holds the session's services, never the object that started it:
// a home screen that goes while the run waits on the service lets it end.
QCoro::Task<void> syncAll(SettingsServices& settings, FileServerControllers& files) {
  try {
    co_await mergeServerList(settings);
  } catch (...) {
    // The next run starts from what is stored.
  }
  co_await refreshRuDomains(settings);
  co_await refreshForceTunnel(settings);
  co_await refreshFsRelays(settings, files);
}

}  // namespace

QCoro::Task<void> ManagedServerSync::syncManagedServers() { return syncAll(settings_, files_); }

}  // namespace ql
