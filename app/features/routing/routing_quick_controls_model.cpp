#include "app/features/routing/routing_quick_controls_model.h"

#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/features/routing/route_picks.h"
#include "app/features/routing/ru_apps_model.h"
#include "app/features/routing/ru_sites_model.h"
#include "app/features/servers/server_picker.h"

#include <QColor>
#include <QCoro/QCoroTask>

#include <set>

namespace ql {

namespace {

// The domestic accent of the VPN screens.
const QColor kDomesticAccent(0x4F, 0x8D, 0xF7);

std::set<std::string> toSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

RoutingQuickControlsModel::RoutingQuickControlsModel(SettingsServices& settings, AccountServices& accounts,
                                                     VpnController& vpn, RuAppsBypassNotifier& ruApps, QObject* parent)
    : QObject(parent),
      settings_(settings),
      accounts_(accounts),
      vpn_(vpn),
      allTraffic_(new ServerPickerModel(this)),
      ruTraffic_(new ServerPickerModel(this)),
      ruApps_(new RuAppsModel(settings, ruApps, vpn, this)),
      ruSites_(new RuSitesModel(settings, vpn, this)) {
  screen_.adopt(*ruApps_->screen());
  screen_.adopt(*ruSites_->screen());
  ruTraffic_->setAccent(kDomesticAccent);
  connect(allTraffic_, &ServerPickerModel::chosen, this, &RoutingQuickControlsModel::pickAllTraffic);
  connect(ruTraffic_, &ServerPickerModel::chosen, this, &RoutingQuickControlsModel::pickRuTraffic);

  auto again = [this](const auto&, const auto&) { rebuild(); };
  subs_.push_back(settings_.servers().state().subscribe(again));
  subs_.push_back(settings_.defaultServerId().watch(again));
  subs_.push_back(settings_.ruRouteTarget().watch(again));
  subs_.push_back(settings_.ruServerIds().watch(again));
  subs_.push_back(settings_.whitelistServerIds().watch(again));
  subs_.push_back(settings_.serverGroups().watch(again));
  subs_.push_back(settings_.serverLiveness().state().subscribe(again));
  // Watching the account loads it; it is dropped when nobody watches it.
  subs_.push_back(accounts_.activeAccount().watch([this](const auto&) { rebuild(); }));
  if (settings_.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings_.core().runDetached(settings_.servers().build(), "RoutingQuickControls.load");
  }
  rebuild();
}

RoutingQuickControlsModel::~RoutingQuickControlsModel() = default;

QObject* RoutingQuickControlsModel::allTraffic() const { return allTraffic_; }
QObject* RoutingQuickControlsModel::ruTraffic() const { return ruTraffic_; }
QObject* RoutingQuickControlsModel::ruApps() const { return ruApps_; }
QObject* RoutingQuickControlsModel::ruSites() const { return ruSites_; }

bool RoutingQuickControlsModel::isAdmin() const {
  const auto& account = accounts_.activeAccount().state();
  return account.isReady() && account.value && *account.value && (*account.value)->isAdmin;
}

void RoutingQuickControlsModel::rebuild() {
  ServerPickerInputs all;
  const auto& list = settings_.servers().state().get();
  if (list.value) all.servers = *list.value;
  all.unreachable = settings_.serverLiveness().state().get();
  all.domesticIds = toSet(settings_.ruServerIds().value());
  all.groups = settings_.serverGroups().value();
  all.showServers = isAdmin();

  ServerPickerInputs ru = all;
  ru.value = settings_.ruRouteTarget().value();
  ru.showBypass = false;

  all.value = settings_.defaultServerId().value();
  all.showBypass = true;
  all.bypassIds = toSet(settings_.whitelistServerIds().value());

  allTraffic_->setInputs(std::move(all));
  ruTraffic_->setInputs(std::move(ru));
}

void RoutingQuickControlsModel::pickAllTraffic(const QString& value) {
  QCoro::connect(recordFailure(applyDefaultServerPick(settings_, vpn_, value.toStdString()),
                               settings_.core().errorLog(), "RoutingQuickControls.applyDefaultServerPick"),
                 this, [this](const TaskFailure& failure) {
                   if (failure) screen_.sayKey(reconnectFailureKey(failure.error));
                 });
}

void RoutingQuickControlsModel::pickRuTraffic(const QString& value) {
  QCoro::connect(recordFailure(applyRuTargetPick(settings_, vpn_, value.toStdString()), settings_.core().errorLog(),
                               "RoutingQuickControls.ruTarget"),
                 this, [this](const TaskFailure& failure) {
                   if (failure) screen_.sayKey(reconnectFailureKey(failure.error));
                 });
}

}  // namespace ql
