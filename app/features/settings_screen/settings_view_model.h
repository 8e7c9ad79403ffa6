#pragma once

#include "app/core/home/app_state_source.h"
#include "app/core/state/observable.h"
#include "app/core/state/timer_source.h"
#include "app/core/update/update_info.h"
#include "app/features/settings_screen/cameras.h"
#include "app/features/settings_screen/setting_switch.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ql {

class AppSession;
class HandoffDialog;
class RoutingQuickControlsModel;

// The settings screen ("/settings"): every user setting in one list. It owns
// no setting: each switch shows a holder of the state container (the
// per-account ones follow the active slot) and writes through it, and every
// holder's change reaches the page (`changed`). Beside the switches it keeps
// the few things the rows hold themselves: the camera list, the battery
// status, the repair and update-check progress, the offered update.
//
// Each switch is a `SettingSwitch` over its holder, made from one entry of
// `makeSwitches`; the page binds them by name (`switchNamed("launchOnBoot")`).
// Dialogs it asks itself (the hand-off, the sync reset) open over the page
// it is attached to; the page shows the sheets and tells the choice back.
class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  Q_PROPERTY(QString connectedServer READ connectedServer NOTIFY changed)
  Q_PROPERTY(QString locale READ locale NOTIFY changed)
  Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
  Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
  Q_PROPERTY(bool appLockOn READ appLockOn NOTIFY changed)
  Q_PROPERTY(QVariantMap switches READ switches CONSTANT)
  Q_PROPERTY(QString defaultCamera READ defaultCamera NOTIFY changed)
  Q_PROPERTY(QString defaultCameraLabel READ defaultCameraLabel NOTIFY changed)
  Q_PROPERTY(QString batteryState READ batteryState NOTIFY changed)
  Q_PROPERTY(bool oemAggressive READ oemAggressive NOTIFY changed)
  Q_PROPERTY(bool oemVendor READ oemVendor NOTIFY changed)
  Q_PROPERTY(QString pasteImageFormat READ pasteImageFormat NOTIFY changed)
  Q_PROPERTY(QString pasteTextFormat READ pasteTextFormat NOTIFY changed)
  Q_PROPERTY(bool bootVpnUsable READ bootVpnUsable NOTIFY changed)
  Q_PROPERTY(bool bootVpnFailed READ bootVpnFailed NOTIFY changed)
  Q_PROPERTY(QString adBlockMode READ adBlockMode NOTIFY changed)
  Q_PROPERTY(QString adGuardDns READ adGuardDns CONSTANT)
  Q_PROPERTY(bool repairBusy READ repairBusy NOTIFY changed)
  Q_PROPERTY(QString versionName READ versionName NOTIFY changed)
  Q_PROPERTY(qint64 versionCode READ versionCode NOTIFY changed)
  Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY changed)
  Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY changed)
  Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY changed)
  Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
  Q_PROPERTY(QObject* routingControls READ routingControls CONSTANT)
 public:
  // After a return to the front the battery status is asked at once and
  // once more this much later.
  static constexpr int kBatteryRecheckMs = 1500;

  explicit SettingsViewModel(AppSession& session, QObject* parent = nullptr);
  ~SettingsViewModel() override;

  // ---- Seams (the product's when not set) ----
  void setHandoffDialog(std::shared_ptr<HandoffDialog> dialog) { handoff_ = std::move(dialog); }
  void setCameraQuery(CameraQuery query) { cameraQuery_ = std::move(query); }
  // Installs an offered update (the product's: the progress dialog over the
  // page's view, errors as a snack bar).
  void setUpdateInstaller(std::function<void(UpdateInfo)> install) { installer_ = std::move(install); }
  // Tells when the application comes back to the front (the product's:
  // the GUI application's state). Not owned.
  void setAppState(AppStateSource& state);

  // The page shows this model: dialogs open over it, and the rows that
  // ask the host on creation do so now.
  Q_INVOKABLE void attach(QQuickItem* page);

  bool connected() const { return connected_; }
  QString connectedServer() const { return connectedServer_; }
  QString locale() const;
  QString languageLabel() const;
  QString themeMode() const;
  bool appLockOn() const;
  // Every switch (a SettingSwitch) by name: launchOnBoot, launchMinimized,
  // showTray, floatingButton, screenshotButton, photoButton, notesButton,
  // voiceButton, textNoteButton, autoUpdate, betaChannel, pasteAsFile,
  // killSwitch, autoConnect, bootVpn, ruWideDomains, remoteAutostart,
  // showHidden.
  QVariantMap switches() const { return switches_; }
  // Null for a name that is none of them.
  Q_INVOKABLE ql::SettingSwitch* switchNamed(const QString& name) const;
  QString defaultCamera() const;
  QString defaultCameraLabel() const;
  // "loading", "ok", "vendor" or "off".
  QString batteryState() const;
  bool oemAggressive() const { return oemAggressive_; }
  bool oemVendor() const { return oemVendor_; }
  QString pasteImageFormat() const;
  QString pasteTextFormat() const;
  bool bootVpnUsable() const;
  bool bootVpnFailed() const;
  QString adBlockMode() const;
  QString adGuardDns() const;
  bool repairBusy() const { return repairBusy_; }
  QString versionName() const { return versionName_; }
  qint64 versionCode() const { return versionCode_; }
  bool checkingUpdate() const { return checking_; }
  QString updateStatus() const { return updateStatus_; }
  QString offeredVersion() const { return offered_ ? offered_->versionName : QString(); }
  QString websiteHost() const;
  // The quick routing controls' model (RoutingQuickControls in the list).
  QObject* routingControls() const;
  RoutingQuickControlsModel& routingControlsModel() { return *routingControls_; }

  // `switchNamed(name)->set(on)`; unknown names change nothing.
  Q_INVOKABLE void setSwitch(const QString& name, bool on);
  // "system", "light" or "dark"; stored even when it is the current one.
  Q_INVOKABLE void chooseTheme(const QString& mode);
  // A mode's stored name; the current mode stores nothing.
  Q_INVOKABLE void chooseAdBlock(const QString& mode);
  // The language sheet's rows: the system row first ({value: "", label,
  // selected}), then the catalogue's languages in the order offered for
  // this device, each named in its own language.
  Q_INVOKABLE QVariantList languageRows() const;
  // A language code, or "" for the system language.
  Q_INVOKABLE void chooseLanguage(const QString& code);
  // The cameras, asked once per screen (a failure leaves none):
  // [{name, lens, label}].
  Q_INVOKABLE QVariantList cameraChoices();
  // A camera's name, or "" for the system default (removes the key).
  Q_INVOKABLE void chooseCamera(const QString& name);
  // "image" or "text" and the format; an empty choice is ignored.
  Q_INVOKABLE void setPasteFormat(const QString& kind, const QString& value);
  Q_INVOKABLE void requestBatteryExemption();
  Q_INVOKABLE void openAutostartSettings();
  Q_INVOKABLE void openAppDetailsSettings();
  Q_INVOKABLE void repair();
  Q_INVOKABLE void checkUpdates();
  Q_INVOKABLE void installUpdate();
  // The sync-reset question, then the reset of the active slot.
  Q_INVOKABLE void resetSync();
  // The maker's site ("" for its root) in the browser.
  Q_INVOKABLE void openSite(const QString& path);
  Q_INVOKABLE void navigate(const QString& location) { screen_.open(location); }
  // Asks the host for the version, then `aboutReady` (an em dash when the
  // host cannot tell).
  Q_INVOKABLE void requestAbout();

  // The operations as tasks, for tests and for the invokables above.
  QCoro::Task<void> autoConnectToggled(bool on);
  QCoro::Task<void> bootVpnToggled(bool on);
  QCoro::Task<void> pasteAsFileToggled(bool on);
  QCoro::Task<void> pasteFormatChosen(QString kind, QString value);
  QCoro::Task<void> checkForUpdates();
  QCoro::Task<void> runRepair();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void changed();
  void aboutReady(const QString& version);

 private:
  ScreenChannel screen_{this};
  const class AppLocalizations& texts() const;
  void makeSwitches();
  QCoro::Task<void> updateSwitchToggled(bool beta, bool on);
  void watchAll();
  void rebuildConnected();
  void loadHostFacts();
  void refreshBattery();
  HandoffDialog& handoff();
  void runOp(QCoro::Task<void> task, const char* what);

  AppSession& s_;
  QPointer<QQuickItem> page_;
  std::shared_ptr<HandoffDialog> handoff_;
  CameraQuery cameraQuery_;
  std::function<void(UpdateInfo)> installer_;
  std::vector<Subscription> subs_;
  QVariantMap switches_;                                  // name -> SettingSwitch*, children
  RoutingQuickControlsModel* routingControls_ = nullptr;  // a child
  QPointer<AppStateSource> appState_;
  QMetaObject::Connection resumed_;
  std::unique_ptr<OneShotTimer> batteryRecheck_;

  bool attached_ = false;
  bool connected_ = false;
  QString connectedServer_;
  bool camerasAsked_ = false;
  std::vector<CameraDevice> cameras_;
  std::optional<bool> batteryExempt_;
  bool oemAggressive_ = false;
  bool oemVendor_ = false;
  bool repairBusy_ = false;
  QString versionName_;
  qint64 versionCode_ = 0;
  bool checking_ = false;
  QString updateStatus_;
  std::optional<UpdateInfo> offered_;
};

}  // namespace ql
