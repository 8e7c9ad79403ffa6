#include "app/core/vpn_control/ru_apps_bypass_notifier.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/settings_services.h"
#include "app/core/routing/app_recognition.h"
#include "app/core/settings/routing_settings.h"

#include <optional>
#include <unordered_set>

namespace ql {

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
  // 1. The catalogue; any failure leaves it empty.
  std::unordered_set<std::string> catalogue;
  try {
    for (const RuApp& app : co_await settings_.core().billingApiService().getRuApps())
      catalogue.insert(app.package.toStdString());
  } catch (...) {
    catalogue.clear();
  }

  // 2. The installed programs.
  std::optional<std::vector<InstalledApp>> installed;
  try {
    installed = co_await settings_.core().vpnPlatformChannel().getInstalledApps(false);
  } catch (...) {
  }
  if (!installed) co_return -1;

  // 3-4. Detected programs and their user ids.
  std::unordered_set<std::string> installedIds;
  std::vector<std::string> detected;
  std::unordered_set<std::string> detectedSet;
  std::map<std::string, std::int64_t> uidFor;
  for (const InstalledApp& app : *installed) {
    const std::string id = app.packageName.toStdString();
    installedIds.insert(id);
    if (!detectRuApp(catalogue, id)) continue;
    if (detectedSet.insert(id).second) detected.push_back(id);
    uidFor[id] = app.uid;  // the later listing wins
  }
  for (const std::string& id : alwaysAdded()) {
    if (detectedSet.insert(id).second) detected.push_back(id);
  }

  // 5. Stored entries stay while not installed (the program comes back with
  // its rule when it is installed again) or while still detected.
  RoutingSettings& routing = settings_.routingSettings();
  std::vector<std::string> next;
  std::unordered_set<std::string> taken;
  for (const std::string& id : routing.getRuAppsAuto()) {
    if (id.empty() || taken.contains(id)) continue;
    if (installedIds.contains(id) && !detectRuApp(catalogue, id)) continue;
    taken.insert(id);
    next.push_back(id);
  }
  for (const std::string& id : detected) {
    if (taken.insert(id).second) next.push_back(id);
  }

  // 6.
  co_await routing.setRuAppsAuto(std::move(next));
  co_await settings_.reconcileRuAppRules(std::move(uidFor));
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
