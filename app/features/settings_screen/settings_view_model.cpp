#include "app/features/settings_screen/settings_view_model.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/applock/app_lock_controller.h"
#include "app/core/host/external_url.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/i18n/app_locales.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/session/app_session.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/features/home/vpn_handoff_dialog.h"
#include "app/features/routing/routing_quick_controls_model.h"
#include "app/features/routing/routing_screens.h"
#include "app/features/servers/server_list_rows.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"
#include "app/ui/sync_reset/confirm_reset_sync.h"
#include "app/ui/update/update_progress.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QUrl>

#include <utility>

namespace ql {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

bool isUp(VpnState state) {
  return state == VpnState::connected || state == VpnState::connecting || state == VpnState::paused;
}

// The sync-reset question as a task the model's runner can hold.
QCoro::Task<void> resetSyncTask(QQuickItem* page, FileServerControllers& servers, QPointer<SettingsViewModel> model) {
  std::function<void(const QString&)> showSnackBar = [model](const QString& text) {
    if (model) model->screen()->say(text);
  };
  co_await confirmResetSync(page, servers, std::move(showSnackBar));
}

}  // namespace

SettingsViewModel::SettingsViewModel(AppSession& session, QObject* parent)
    : QObject(parent),
      s_(session),
      cameraQuery_(systemCameras),
      routingControls_(new RoutingQuickControlsModel(session.settings(), session.accounts(), session.vpnController(),
                                                     session.ruAppsBypass(), this)),
      batteryRecheck_(session.core().timers().makeTimer()) {
  // The page's VPN section embeds the quick routing controls.
  screen_.adopt(*routingControls_->screen());
  setAppState(*new GuiAppState(this));
  makeSwitches();
  watchAll();
  rebuildConnected();
}

SettingsViewModel::~SettingsViewModel() = default;

const AppLocalizations& SettingsViewModel::texts() const { return pageTexts(page_.data()); }

void SettingsViewModel::watchAll() {
  SettingsServices& st = s_.settings();
  auto ping = [this](const auto&, const auto&) { emit changed(); };
  subs_.push_back(st.launchOnBoot().watch(ping));
  subs_.push_back(st.launchMinimized().watch(ping));
  subs_.push_back(st.showNotification().watch(ping));
  subs_.push_back(st.killSwitch().watch(ping));
  subs_.push_back(st.ruWideDomains().watch(ping));
  subs_.push_back(st.remoteAccessAutoStart().watch(ping));
  subs_.push_back(st.autoConnectOnLaunch().watch(ping));
  subs_.push_back(st.adBlockMode().watch(ping));
  subs_.push_back(st.appThemeMode().watch(ping));
  subs_.push_back(st.appLocale().watch(ping));
  for (FloatingButtonKind kind : kFloatingButtonKinds) subs_.push_back(st.floatingButtonHolder(kind).watch(ping));
  subs_.push_back(s_.files().showHiddenFiles().subscribe(ping));
  subs_.push_back(s_.vpn().bootVpnBusy().subscribe(ping));
  // Watching the boot profile asks the host the first time.
  subs_.push_back(s_.vpn().bootVpn().watch([this](const auto&) { emit changed(); }));
  subs_.push_back(s_.appLock().watch([this](const AppLockState&) { emit changed(); }));
  auto connectedRow = [this](const auto&, const auto&) { rebuildConnected(); };
  subs_.push_back(s_.vpn().vpnStatus().subscribe(connectedRow));
  subs_.push_back(st.servers().state().subscribe(connectedRow));
}

void SettingsViewModel::rebuildConnected() {
  const auto& status = s_.vpn().vpnStatus().get();
  connected_ = status.value && *status.value == VpnState::connected;
  connectedServer_ = QStringLiteral("—");
  if (connected_) {
    const std::optional<std::string> id = s_.vpnController().activeOutboundId();
    const auto& list = s_.settings().servers().state().get().value;
    if (id && list) {
      for (const Server& server : *list) {
        if (server.id() == *id) {
          connectedServer_ = q(server.name()) + QStringLiteral(" · ") + protocolLabel(server);
          break;
        }
      }
    }
  }
  emit changed();
}

void SettingsViewModel::attach(QQuickItem* page) {
  page_ = page;
  if (attached_) return;
  attached_ = true;
  loadHostFacts();
}

void SettingsViewModel::refreshBattery() {
  QCoro::connect(s_.core().vpnPlatformChannel().isIgnoringBatteryOptimizations(), this, [this](bool exempt) {
    batteryExempt_ = exempt;
    emit changed();
  });
}

void SettingsViewModel::runOp(QCoro::Task<void> task, const char* what) {
  s_.core().runDetached(std::move(task), what);
}

QObject* SettingsViewModel::routingControls() const { return routingControls_; }

void SettingsViewModel::setAppState(AppStateSource& state) {
  disconnect(resumed_);
  appState_ = &state;
  // The user may have granted or withdrawn the battery exemption in the
  // system's settings meanwhile; the system may apply it a moment after the
  // window is back, hence the second look.
  resumed_ = connect(&state, &AppStateSource::resumed, this, [this] {
    if (!attached_) return;
    refreshBattery();
    batteryRecheck_->start(kBatteryRecheckMs, [this] { refreshBattery(); });
  });
}

// The battery row's status, the vendor-firmware row and the running
// version, each asked of the host once per screen (the battery status again
// at each return to the front).
void SettingsViewModel::loadHostFacts() {
  VpnPlatformChannel& host = s_.core().vpnPlatformChannel();
  refreshBattery();
  QCoro::connect(host.oemInfo(), this, [this](const OemInfo& info) {
    oemAggressive_ = info.aggressive;
    oemVendor_ = info.isMiui;
    emit changed();
  });
  QCoro::connect(host.appVersion(), this, [this](const AppVersionInfo& version) {
    versionName_ = version.name;
    versionCode_ = version.code;
    emit changed();
  });
}

// ---- Values ----

QString SettingsViewModel::locale() const {
  const auto& value = s_.settings().appLocale().value();
  return value ? q(*value) : QString();
}

QString SettingsViewModel::languageLabel() const {
  const auto& value = s_.settings().appLocale().value();
  return value ? q(AppLocales::name(*value)) : texts().languageSystem();
}

QString SettingsViewModel::themeMode() const {
  return q(std::string(themeModeName(s_.settings().appThemeMode().value())));
}

bool SettingsViewModel::appLockOn() const { return s_.appLock().hasPin(); }

void SettingsViewModel::makeSwitches() {
  SettingsServices& st = s_.settings();
  AppSettings& app = st.appSettings();
  const SettingSwitch::Run run = [this](QCoro::Task<void> task, const QString& name) {
    s_.core().runDetached(std::move(task), "changing the setting " + name.toStdString());
  };
  auto add = [&](const char* name, SettingSwitch::Read read, SettingSwitch::Write write) {
    auto* made = new SettingSwitch(QString::fromLatin1(name), std::move(read), std::move(write), run, this);
    connect(this, &SettingsViewModel::changed, made, &SettingSwitch::changed);
    switches_.insert(made->name(), QVariant::fromValue(made));
  };
  // A switch over a plain holder of the state container.
  auto holder = [&](const char* name, auto& h) {
    add(
        name, [&h] { return bool(h.value()); }, [&h](bool on) { return h.set(on); });
  };
  // One entry per switch: its name (the page's row and the tests use it),
  // what it shows, what a change does.
  holder("launchOnBoot", st.launchOnBoot());
  holder("launchMinimized", st.launchMinimized());
  holder("showTray", st.showNotification());
  holder("floatingButton", st.floatingButton());
  holder("screenshotButton", st.screenshotButton());
  holder("photoButton", st.photoButton());
  holder("notesButton", st.notesButton());
  holder("voiceButton", st.voiceButton());
  holder("textNoteButton", st.textNoteButton());
  holder("killSwitch", st.killSwitch());
  holder("remoteAutostart", st.remoteAccessAutoStart());
  add(
      "autoUpdate", [&app] { return app.isAutoUpdateEnabled(); },
      [this](bool on) { return updateSwitchToggled(false, on); });
  add(
      "betaChannel", [&app] { return app.isBetaChannel(); }, [this](bool on) { return updateSwitchToggled(true, on); });
  add(
      "pasteAsFile", [&app] { return app.isPasteAsFileEnabled(); }, [this](bool on) { return pasteAsFileToggled(on); });
  add(
      "autoConnect", [&st] { return bool(st.autoConnectOnLaunch().value()); },
      [this](bool on) { return autoConnectToggled(on); });
  add(
      "bootVpn",
      [this] {
        const auto& boot = s_.vpn().bootVpn().state();
        return boot.isReady() && boot.value && boot.value->enabled;
      },
      [this](bool on) { return bootVpnToggled(on); });
  add(
      "ruWideDomains", [&st] { return bool(st.ruWideDomains().value()); },
      [&st, &vpn = s_.vpnController()](bool on) -> QCoro::Task<void> {
        return [](SettingsServices& st, VpnController& vpn, bool on) -> QCoro::Task<void> {
          co_await st.ruWideDomains().set(on);
          co_await vpn.reapplyIfActive();
        }(st, vpn, on);
      });
  add(
      "showHidden", [this] { return bool(s_.files().showHiddenFiles().get()); },
      [this](bool on) { return s_.files().setShowHiddenFiles(on); });
}

SettingSwitch* SettingsViewModel::switchNamed(const QString& name) const {
  return switches_.value(name).value<SettingSwitch*>();
}

QCoro::Task<void> SettingsViewModel::updateSwitchToggled(bool beta, bool on) {
  return [](AppSettings& app, VpnPlatformChannel& host, QPointer<SettingsViewModel> self, bool beta,
            bool on) -> QCoro::Task<void> {
    if (beta) {
      co_await app.setBetaChannel(on);
      co_await host.setBetaChannel(on);
    } else {
      co_await app.setAutoUpdateEnabled(on);
      co_await host.scheduleAutoUpdate(on);
    }
    if (self) emit self->changed();
  }(s_.settings().appSettings(), s_.core().vpnPlatformChannel(), this, beta, on);
}

QString SettingsViewModel::defaultCamera() const { return q(s_.settings().appSettings().getDefaultCameraName()); }

QString SettingsViewModel::defaultCameraLabel() const {
  const QString stored = defaultCamera();
  if (stored.isEmpty()) return texts().settingsDefaultCameraSystem();
  for (const CameraDevice& camera : cameras_) {
    if (camera.name != stored) continue;
    const AppLocalizations& t = texts();
    const QString lens = camera.lens == QLatin1String("front")  ? t.cameraFront()
                         : camera.lens == QLatin1String("back") ? t.cameraBack()
                                                                : t.cameraExternal();
    return lens + QStringLiteral(" — ") + camera.name;
  }
  return stored;
}

QString SettingsViewModel::batteryState() const {
  if (!batteryExempt_) return QStringLiteral("loading");
  if (*batteryExempt_) return QStringLiteral("ok");
  return oemVendor_ ? QStringLiteral("vendor") : QStringLiteral("off");
}

QString SettingsViewModel::pasteImageFormat() const { return q(s_.settings().appSettings().pasteImageFormat()); }
QString SettingsViewModel::pasteTextFormat() const { return q(s_.settings().appSettings().pasteTextFormat()); }

bool SettingsViewModel::bootVpnUsable() const {
  return s_.vpn().bootVpn().state().isReady() && !s_.vpn().bootVpnBusy().get();
}

bool SettingsViewModel::bootVpnFailed() const { return s_.vpn().bootVpn().state().hasError(); }

QString SettingsViewModel::adBlockMode() const {
  return q(std::string(adBlockModeName(s_.settings().adBlockMode().value())));
}

QString SettingsViewModel::adGuardDns() const { return q(s_.vpnController().endpoints().adguardDnsPrimary); }

QString SettingsViewModel::websiteHost() const { return QUrl(s_.siteUrl(u"/")).host(); }

// ---- Switches ----

void SettingsViewModel::setSwitch(const QString& name, bool on) {
  if (SettingSwitch* found = switchNamed(name)) found->set(on);
}

QCoro::Task<void> SettingsViewModel::autoConnectToggled(bool on) {
  QPointer<SettingsViewModel> self(this);
  AppSession& s = s_;
  if (!on) {
    co_await s.settings().autoConnectOnLaunch().set(false);
    co_return;
  }
  const std::vector<std::string> others = co_await s.settings().autoConnectOnLaunch().enableExclusive();
  if (!self) co_return;
  if (!others.empty()) {
    QStringList names;
    for (const std::string& name : others) names << q(name);
    screen_.say(texts().autoConnectExclusiveWarn(names.join(QStringLiteral(", "))));
  }
  SettingsStore& repo = s.settings().settingsStore();
  const std::string active = AccountSlots(repo).getOrCreateClientId();
  const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
  const auto& status = s.vpn().vpnStatus().get();
  const bool up = status.value && isUp(*status.value);
  if (!up || !owner || *owner == active) co_return;
  try {
    (void)co_await confirmAndHandoffVpn(handoff(), texts(), repo, s.vpnController(), *owner);
  } catch (...) {
    // The flag is stored already; a failed hand-off leaves the tunnel as
    // the connect left it and says nothing.
  }
}

QCoro::Task<void> SettingsViewModel::bootVpnToggled(bool on) {
  QPointer<SettingsViewModel> self(this);
  AppSession& s = s_;
  Observable<bool>& busy = s.vpn().bootVpnBusy();
  busy.set(true);
  bool failed = false;
  try {
    std::optional<std::string> owner;
    try {
      co_await s.vpnController().setBootVpnEnabled(on);
    } catch (const VpnOwnedByOtherAccount& e) {
      owner = e.ownerSlot;
    }
    bool goOn = true;
    if (owner) {
      goOn = false;
      if (self) {
        const bool yes =
            co_await confirmAndHandoffVpn(handoff(), texts(), s.settings().settingsStore(), s.vpnController(), *owner);
        if (yes) {
          co_await s.vpnController().setBootVpnEnabled(on);
          goOn = true;
        }
      }
      // Declined: the switch goes back to the service's state, quietly.
      if (!goOn) s.vpn().bootVpn().invalidate();
    }
    if (goOn && on) co_await s.settings().launchOnBoot().set(true);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    s.vpn().bootVpn().invalidate();
    if (self) screen_.say(texts().bootVpnFailed());
  }
  busy.set(false);
}

QCoro::Task<void> SettingsViewModel::pasteAsFileToggled(bool on) {
  QPointer<SettingsViewModel> self(this);
  const PasteHelperPlace place = s_.pasteHelper();
  co_await s_.settings().appSettings().setPasteAsFileEnabled(on);
  if (on) {
    (void)startPasteHelperWatcher(place);
  } else {
    (void)stopPasteHelperWatcher(place.watchLock);
  }
  if (self) emit changed();
}

QCoro::Task<void> SettingsViewModel::pasteFormatChosen(QString kind, QString value) {
  if (value.isEmpty()) co_return;
  QPointer<SettingsViewModel> self(this);
  AppSession& s = s_;
  AppSettings& app = s.settings().appSettings();
  if (kind == QLatin1String("image")) {
    co_await app.setPasteImageFormat(value.toStdString());
  } else if (kind == QLatin1String("text")) {
    co_await app.setPasteTextFormat(value.toStdString());
  } else {
    co_return;
  }
  (void)pushPasteHelperFormats(s.pasteHelper(), s.settings().sharedPreferences());
  if (self) emit changed();
}

void SettingsViewModel::setPasteFormat(const QString& kind, const QString& value) {
  runOp(pasteFormatChosen(kind, value), "changing the paste format");
}

// ---- Sheets ----

void SettingsViewModel::chooseTheme(const QString& mode) {
  runOp(s_.settings().appThemeMode().set(themeModeFromName(mode.toStdString())), "changing the theme");
}

void SettingsViewModel::chooseAdBlock(const QString& mode) {
  const AdBlockMode chosen = adBlockModeFromName(mode.toStdString());
  if (chosen == s_.settings().adBlockMode().value()) return;
  runOp(s_.settings().adBlockMode().set(chosen), "changing the ad blocking");
}

QVariantList SettingsViewModel::languageRows() const {
  const auto& stored = s_.settings().appLocale().value();
  const std::string storedCode = stored ? canonicalLanguageCode(*stored) : std::string();
  const LocaleCode device = platformLocale().value_or(LocaleCode::fromQLocale(QLocale::system()));
  QVariantList rows;
  QVariantMap system;
  system.insert(QStringLiteral("value"), QString());
  system.insert(QStringLiteral("label"), texts().languageSystem());
  system.insert(QStringLiteral("selected"), !stored.has_value());
  rows << system;
  for (const std::string& code : AppLocales::choices(device)) {
    QVariantMap row;
    row.insert(QStringLiteral("value"), q(code));
    row.insert(QStringLiteral("label"), q(AppLocales::name(code)));
    row.insert(QStringLiteral("selected"), stored.has_value() && canonicalLanguageCode(code) == storedCode);
    rows << row;
  }
  return rows;
}

void SettingsViewModel::chooseLanguage(const QString& code) {
  std::optional<std::string> value;
  if (!code.isEmpty()) value = code.toStdString();
  runOp(s_.settings().appLocale().set(value), "changing the language");
}

QVariantList SettingsViewModel::cameraChoices() {
  if (!camerasAsked_) {
    camerasAsked_ = true;
    try {
      cameras_ = cameraQuery_ ? cameraQuery_() : std::vector<CameraDevice>{};
    } catch (...) {
      cameras_.clear();
    }
    emit changed();
  }
  const AppLocalizations& t = texts();
  QVariantList list;
  for (const CameraDevice& camera : cameras_) {
    const QString lens = camera.lens == QLatin1String("front")  ? t.cameraFront()
                         : camera.lens == QLatin1String("back") ? t.cameraBack()
                                                                : t.cameraExternal();
    QVariantMap m;
    m.insert(QStringLiteral("name"), camera.name);
    m.insert(QStringLiteral("lens"), camera.lens);
    m.insert(QStringLiteral("label"), lens + QStringLiteral(" — ") + camera.name);
    list << m;
  }
  return list;
}

void SettingsViewModel::chooseCamera(const QString& name) {
  runOp(
      [](AppSettings& app, QPointer<SettingsViewModel> self, std::string name) -> QCoro::Task<void> {
        co_await app.setDefaultCameraName(std::move(name));
        if (self) emit self->changed();
      }(s_.settings().appSettings(), this, name.toStdString()),
      "choosing the default camera");
}

// ---- Host rows ----

void SettingsViewModel::requestBatteryExemption() {
  VpnPlatformChannel& host = s_.core().vpnPlatformChannel();
  QCoro::connect(
      [](VpnPlatformChannel& host) -> QCoro::Task<bool> {
        co_await host.requestIgnoreBatteryOptimizations();
        co_return co_await host.isIgnoringBatteryOptimizations();
      }(host),
      this,
      [this](bool exempt) {
        batteryExempt_ = exempt;
        emit changed();
      });
}

void SettingsViewModel::openAutostartSettings() {
  runOp(s_.core().vpnPlatformChannel().openAutostartSettings(), "opening the autostart settings");
}

void SettingsViewModel::openAppDetailsSettings() {
  runOp(s_.core().vpnPlatformChannel().openAppDetailsSettings(), "opening the application's settings");
}

QCoro::Task<void> SettingsViewModel::runRepair() {
  if (repairBusy_) co_return;
  QPointer<SettingsViewModel> self(this);
  repairBusy_ = true;
  emit changed();
  std::optional<bool> ok;
  try {
    ok = co_await s_.vpnController().repairConnection();
  } catch (...) {
    // Only an answer is reported; the busy mark goes either way.
  }
  if (!self) co_return;
  repairBusy_ = false;
  emit changed();
  if (ok) screen_.say(*ok ? texts().repairOk() : texts().repairFail());
}

void SettingsViewModel::repair() { runOp(runRepair(), "repairing the connection"); }

QCoro::Task<void> SettingsViewModel::checkForUpdates() {
  if (checking_) co_return;
  QPointer<SettingsViewModel> self(this);
  AppSession& s = s_;
  checking_ = true;
  updateStatus_.clear();
  offered_.reset();
  emit changed();
  std::optional<UpdateInfo> latest;
  try {
    latest = co_await s.updates().updateService().fetchLatest(s.settings().appSettings().isBetaChannel());
  } catch (...) {
    latest.reset();
  }
  if (!self) co_return;
  checking_ = false;
  const AppLocalizations& t = texts();
  if (!latest) {
    updateStatus_ = t.updateCheckFailed();
  } else if (isNewerVersion(latest->versionName, versionName_)) {
    offered_ = latest;
    // The beta label goes inside the message, where each language places
    // the version.
    QString label = latest->versionName;
    if (latest->isBeta) label += QStringLiteral(" (") + t.betaTag() + QStringLiteral(")");
    updateStatus_ = t.homeUpdateAvailable(label);
  } else {
    updateStatus_ = t.updateUpToDate();
  }
  emit changed();
}

void SettingsViewModel::checkUpdates() { runOp(checkForUpdates(), "checking for updates"); }

void SettingsViewModel::installUpdate() {
  if (!offered_) return;
  if (installer_) {
    installer_(*offered_);
    return;
  }
  QPointer<SettingsViewModel> self(this);
  auto showError = [self](const QString& error) {
    if (self) self->screen()->say(error);
  };
  runOp(startWindowsUpdate(viewOf(page_.data()), s_.core().vpnPlatformChannel(), *offered_,
                           s_.updates().updateSettings(), showError),
        "installing an update");
}

void SettingsViewModel::resetSync() {
  runOp(resetSyncTask(page_.data(), s_.fileServers(), this), "resetting the sync index");
}

void SettingsViewModel::openSite(const QString& path) {
  const QString address = s_.siteUrl(path.isEmpty() ? QStringView(u"/") : QStringView(path));
  runOp(openExternalUrl(s_.core().vpnPlatformChannel(), address), "opening the web site");
}

void SettingsViewModel::requestAbout() {
  QCoro::connect(s_.core().vpnPlatformChannel().appVersion(), this, [this](const AppVersionInfo& version) {
    emit aboutReady(version.name.isEmpty() ? QStringLiteral("—") : version.name);
  });
}

HandoffDialog& SettingsViewModel::handoff() {
  if (!handoff_) handoff_ = std::make_shared<WindowHandoffDialog>(viewOf(page_.data()));
  return *handoff_;
}

}  // namespace ql
