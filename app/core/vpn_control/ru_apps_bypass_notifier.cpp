#include "app/core/vpn_control/ru_apps_bypass_notifier.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/settings_services.h"
#include "app/core/routing/app_recognition.h"
#include "app/core/settings/routing_settings.h"

#include <optional>
#include <unordered_set>

namespace ql {

namespace {

// The account service's catalogue of Russian applications; any failure
// leaves it empty.
QCoro::Task<std::unordered_set<std::string>> fetchCatalogue(BillingApiService& api) {
  std::unordered_set<std::string> catalogue;
  try {
    const QList<RuApp> apps = co_await api.getRuApps();
    for (const RuApp& app : apps) catalogue.insert(app.package.toStdString());
  } catch (...) {
    catalogue.clear();
  }
  co_return catalogue;
}

// The programs the host lists; none when it cannot list them.
QCoro::Task<std::optional<std::vector<InstalledApp>>> listInstalled(DeviceFace& host) {
  std::optional<std::vector<InstalledApp>> installed;
  try {
    installed = co_await host.getInstalledApps(false);
  } catch (...) {
    // None: the host cannot list its programs (see above).
  }
  co_return installed;
}

// What the installed programs say: every installed id, the Russian ones in
// listing order with the always-added ones after them, and their user ids.
struct Detection {
  std::unordered_set<std::string> installedIds;
  std::vector<std::string> detected;
  std::map<std::string, std::int64_t> uidFor;
};

Detection detect(const std::unordered_set<std::string>& catalogue, const std::vector<InstalledApp>& installed,
                 const std::vector<std::string>& alwaysAdded) {
  Detection d;
  std::unordered_set<std::string> detectedSet;
  for (const InstalledApp& app : installed) {
    const std::string id = app.packageName.toStdString();
    d.installedIds.insert(id);
    if (!detectRuApp(catalogue, id)) continue;
    if (detectedSet.insert(id).second) d.detected.push_back(id);
    d.uidFor[id] = app.uid;  // the later listing wins
  }
  for (const std::string& id : alwaysAdded) {
    if (detectedSet.insert(id).second) d.detected.push_back(id);
  }
  return d;
}

// The next automatic list. Stored entries stay while not installed (the
// program comes back with its rule when it is installed again) or while
// still detected; newly detected programs follow.
std::vector<std::string> nextAutoList(const std::vector<std::string>& stored,
                                      const std::unordered_set<std::string>& catalogue, const Detection& d) {
  std::vector<std::string> next;
  std::unordered_set<std::string> taken;
  for (const std::string& id : stored) {
    if (id.empty() || taken.contains(id)) continue;
    if (d.installedIds.contains(id) && !detectRuApp(catalogue, id)) continue;
    taken.insert(id);
    next.push_back(id);
  }
  for (const std::string& id : d.detected) {
    if (taken.insert(id).second) next.push_back(id);
  }
  return next;
}

}  // namespace

RuAppsBypassNotifier::RuAppsBypassNotifier(SettingsServices& settings)
    : Notifier([&settings] { return settings.routingSettings().getEffectiveRuApps(); }), settings_(settings) {}

const std::vector<std::string>& RuAppsBypassNotifier::alwaysAdded() {
  static const std::vector<std::string> apps{"max.exe", "max-service.exe"};
  return apps;
}

void RuAppsBypassNotifier::publishEffective() { publish(settings_.routingSettings().getEffectiveRuApps()); }

QCoro::Task<int> RuAppsBypassNotifier::recompute() {
  return run([this]() { return recomputeStep(); });
}

QCoro::Task<int> RuAppsBypassNotifier::recomputeStep() {
  const std::unordered_set<std::string> catalogue = co_await fetchCatalogue(settings_.core().billingApiService());
  const std::optional<std::vector<InstalledApp>> installed =
      co_await listInstalled(settings_.core().vpnPlatformChannel());
  // Without the host's list nothing can be compared, so nothing changes.
  if (!installed) co_return -1;
  Detection found = detect(catalogue, *installed, alwaysAdded());

  // The new automatic list, then the rules that follow from it.
  RoutingSettings& routing = settings_.routingSettings();
  co_await routing.setRuAppsAuto(nextAutoList(routing.getRuAppsAuto(), catalogue, found));
  co_await settings_.reconcileRuAppRules(std::move(found.uidFor));
  publishEffective();
  co_return static_cast<int>(value().size());
}

QCoro::Task<void> RuAppsBypassNotifier::addApp(std::string identifier, std::int64_t uid) {
  return run([this, identifier, uid]() { return addStep(identifier, uid); });
}

QCoro::Task<void> RuAppsBypassNotifier::addStep(std::string identifier, std::int64_t uid) {
  co_await settings_.routingSettings().addRuApp(identifier);
  std::map<std::string, std::int64_t> uidFor;
  uidFor.emplace(identifier, uid);
  co_await settings_.reconcileRuAppRules(std::move(uidFor));
  publishEffective();
}

QCoro::Task<void> RuAppsBypassNotifier::removeApp(std::string identifier) {
  return run([this, identifier]() { return removeStep(identifier); });
}

QCoro::Task<void> RuAppsBypassNotifier::removeStep(std::string identifier) {
  co_await settings_.routingSettings().removeRuApp(identifier);
  co_await settings_.reconcileRuAppRules(std::map<std::string, std::int64_t>{});
  publishEffective();
}

}  // namespace ql
