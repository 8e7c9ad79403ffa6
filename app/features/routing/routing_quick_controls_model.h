#pragma once

#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>

#include <vector>

namespace ql {

class AccountServices;
class RuAppsBypassNotifier;
class RuAppsModel;
class RuSitesModel;
class ServerPickerModel;
class SettingsServices;
class VpnController;

// The quick routing controls (RoutingQuickControls): the all-traffic and the
// Russian-traffic server pickers, then the Russian applications and sites.
// The pickers follow the server list, the choice, the Russian target, the
// Russian and whitelist server ids, the groups, the dead marks and the
// active account (individual servers only for an administrator account,
// none while the account loads or failed). A pick is stored first, then
// takes effect on a running tunnel; a failure of that is recorded and
// shown (a catalogue key on `screen`), with the pick kept. Its screen
// adopts the two lists' screens.
class RoutingQuickControlsModel : public QObject {
  Q_OBJECT
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QObject* allTraffic READ allTraffic CONSTANT)
  Q_PROPERTY(QObject* ruTraffic READ ruTraffic CONSTANT)
  Q_PROPERTY(QObject* ruApps READ ruApps CONSTANT)
  Q_PROPERTY(QObject* ruSites READ ruSites CONSTANT)
 public:
  RoutingQuickControlsModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                            RuAppsBypassNotifier& ruApps, QObject* parent = nullptr);
  ~RoutingQuickControlsModel() override;

  QObject* allTraffic() const;
  QObject* ruTraffic() const;
  QObject* ruApps() const;
  QObject* ruSites() const;
  ServerPickerModel& allTrafficPicker() { return *allTraffic_; }
  ServerPickerModel& ruTrafficPicker() { return *ruTraffic_; }
  RuAppsModel& ruAppsModel() { return *ruApps_; }
  RuSitesModel& ruSitesModel() { return *ruSites_; }
  bool isAdmin() const;

  // The pickers' change actions.
  void pickAllTraffic(const QString& value);
  void pickRuTraffic(const QString& value);

  ScreenChannel* screen() { return &screen_; }

 private:
  ScreenChannel screen_{this};
  void rebuild();

  SettingsServices& settings_;
  AccountServices& accounts_;
  VpnController& vpn_;
  ServerPickerModel* allTraffic_;
  ServerPickerModel* ruTraffic_;
  RuAppsModel* ruApps_;
  RuSitesModel* ruSites_;
  std::vector<Subscription> subs_;
};

}  // namespace ql
