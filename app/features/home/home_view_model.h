#pragma once

// The home screen ("/"): the tunnel's state as this account sees it, the
// connect control, the refresh button, the account line, the route and
// administrator badges, the update and service banners and the
// remote-folder section. Everything shown is derived again whenever one of
// the watched holders publishes (the tunnel status, the busy flag, the
// active slot, the selection, the server list, the active account, the
// banner, the update check, the floating VPN button).
//
// The view-model lives exactly as long as its page; objects that must live
// as long as the home screen (its run-time duties) are made as its children
// and report short messages through `showMessage`.

#include "app/core/host/vpn_state.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/core/update/update_info.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class AccountServices;
class AppLocalizations;
class HandoffDialog;
class HomeUi;
class UpdateServices;
class VpnController;
class VpnServices;

class HomeViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  // "disconnected", "connecting", "connected", "paused" or "error": the
  // tunnel's state, disconnected while an up tunnel belongs to another slot.
  Q_PROPERTY(QString shownState READ shownState NOTIFY changed)
  Q_PROPERTY(bool ownedByOther READ ownedByOther NOTIFY changed)
  // The catalogue key of the headline under the icon.
  Q_PROPERTY(QString headlineKey READ headlineKey NOTIFY changed)
  // The account line's name; empty: no line.
  Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
  // ---- Connect control ----
  Q_PROPERTY(bool hasServers READ hasServers NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY changed)
  // "addServer", "selectServer" or empty: the hint under the control.
  Q_PROPERTY(QString controlHint READ controlHint NOTIFY changed)
  Q_PROPERTY(bool refreshShown READ refreshShown NOTIFY changed)
  Q_PROPERTY(bool refreshBusy READ refreshBusy NOTIFY changed)
  // ---- Badges: a catalogue key, else a plain name ----
  Q_PROPERTY(bool routeBadgeShown READ routeBadgeShown NOTIFY changed)
  Q_PROPERTY(QString routeInternetKey READ routeInternetKey NOTIFY changed)
  Q_PROPERTY(QString routeInternetName READ routeInternetName NOTIFY changed)
  Q_PROPERTY(QString routeHomeNet READ routeHomeNet NOTIFY changed)
  Q_PROPERTY(bool adminBadgeShown READ adminBadgeShown NOTIFY changed)
  Q_PROPERTY(QString adminServerKey READ adminServerKey NOTIFY changed)
  Q_PROPERTY(QString adminServerName READ adminServerName NOTIFY changed)
  // ---- App bar, banners, section ----
  Q_PROPERTY(bool floatingButtonOn READ floatingButtonOn NOTIFY changed)
  Q_PROPERTY(bool updateShown READ updateShown NOTIFY changed)
  Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
  Q_PROPERTY(bool updateBeta READ updateBeta NOTIFY changed)
  Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  // Why the last connect started here failed, kept on the screen until the
  // next connect or until the tunnel is up (the snack bar is gone in
  // seconds); empty when there is nothing to report.
  Q_PROPERTY(QString connectError READ connectError NOTIFY changed)
  Q_PROPERTY(bool remoteFolderShown READ remoteFolderShown NOTIFY changed)

 public:
  HomeViewModel(VpnServices& vpn, AccountServices& accounts, UpdateServices& updates, VpnController& controller,
                QObject* parent = nullptr);
  ~HomeViewModel() override;

  // The window side (dialogs, the page's catalogue); the page gives one
  // over itself with `attach`, tests give their own.
  void setUi(std::shared_ptr<HomeUi> ui);
  Q_INVOKABLE void attach(QQuickItem* page);
  // The window's hand-off question; null until the page gave its side.
  HandoffDialog* handoffDialog() const;
  // The destination picker of the page's side; the root without one.
  QCoro::Task<std::optional<std::string>> pickShareFolder(std::string root, int itemCount, bool showHidden);

  QString shownState() const;
  VpnState shownVpnState() const { return shown_; }
  bool ownedByOther() const { return ownedByOther_; }
  QString headlineKey() const;
  QString accountName() const { return accountName_; }
  bool hasServers() const { return !servers_.empty(); }
  bool busy() const { return busy_; }
  bool connectEnabled() const { return connectEnabled_; }
  QString controlHint() const { return controlHint_; }
  bool refreshShown() const { return refreshShown_; }
  bool refreshBusy() const { return refreshBusy_; }
  bool routeBadgeShown() const { return routeBadgeShown_; }
  QString routeInternetKey() const { return routeInternetKey_; }
  QString routeInternetName() const { return routeInternetName_; }
  QString routeHomeNet() const { return routeHomeNet_; }
  bool adminBadgeShown() const { return adminBadgeShown_; }
  QString adminServerKey() const { return adminServerKey_; }
  QString adminServerName() const { return adminServerName_; }
  bool floatingButtonOn() const { return floatingButtonOn_; }
  bool updateShown() const { return update_.has_value() && !updateHidden_; }
  QString updateVersion() const { return update_ ? update_->versionName : QString(); }
  bool updateBeta() const { return update_ && update_->isBeta; }
  bool bannerShown() const { return !bannerText_.isEmpty(); }
  QString bannerText() const { return bannerText_; }
  bool remoteFolderShown() const { return status_ == VpnState::connected; }
  // The selected server the control is given, and the automatic-or-group
  // flag.
  std::optional<std::string> controlServerId() const { return controlServerId_; }
  bool autoOrGroup() const { return autoOrGroup_; }

  // The connect control's press: connect (the hand-off question when
  // another slot owns the tunnel), Disconnect, and Cancel while connecting.
  Q_INVOKABLE void connectVpn();
  Q_INVOKABLE void disconnectVpn();
  Q_INVOKABLE void cancelConnecting();
  // The refresh button: a repair on press, a rotation on long press.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void rotate();
  Q_INVOKABLE void toggleFloatingButton();
  Q_INVOKABLE void openSettings();
  // The update banner: "Update" and "Hide" (until the home screen is made
  // anew).
  Q_INVOKABLE void startUpdate();
  Q_INVOKABLE void hideUpdate();

  QString connectError() const { return connectError_; }
  void setConnectError(const QString& text);

  ScreenChannel* screen() { return &screen_; }

 public slots:
  // A short message on the home screen (said on `screen`), from the screen
  // itself or from an object that lives as long as it.
  void showMessage(const QString& text);

 signals:
  void changed();

 private:
  ScreenChannel screen_{this};
  void rebuild();
  const AppLocalizations& texts() const;

  VpnServices& vpn_;
  AccountServices& accounts_;
  UpdateServices& updates_;
  VpnController& controller_;
  std::shared_ptr<HomeUi> ui_;
  std::vector<Subscription> subs_;

  VpnState status_ = VpnState::disconnected;
  VpnState shown_ = VpnState::disconnected;
  bool ownedByOther_ = false;
  QString accountName_;
  std::vector<std::string> servers_;
  bool busy_ = false;
  bool connectEnabled_ = false;
  QString controlHint_;
  std::optional<std::string> controlServerId_;
  bool autoOrGroup_ = false;
  bool refreshShown_ = false;
  bool refreshBusy_ = false;
  bool routeBadgeShown_ = false;
  QString routeInternetKey_;
  QString routeInternetName_;
  QString routeHomeNet_;
  bool adminBadgeShown_ = false;
  QString adminServerKey_;
  QString adminServerName_;
  bool floatingButtonOn_ = false;
  std::optional<UpdateInfo> update_;
  bool updateHidden_ = false;
  QString bannerText_;
  QString connectError_;
  // The operations this model starts take its token and ask it after waits.
  Lifetime life_;
};

}  // namespace ql
