#pragma once

#include "app/core/host/host_channel.h"
#include "app/core/host/installed_app.h"
#include "app/core/host/vpn_state.h"
#include "app/core/state/observable.h"
#include "common/vpn_channel_args.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ql {

class ErrorLog;

// The boot-time VPN profile as the host reports it.
struct BootVpnProfile {
  bool enabled = false;
  std::optional<QString> ownerSlot;
  bool operator==(const BootVpnProfile&) const = default;

  // The host's text: "1" or "0", optionally "\n" and the owner slot's client
  // identifier. Split at every "\n" without trimming; further parts ignored.
  static BootVpnProfile parse(const QString& text);
};

struct AppVersionInfo {
  std::int64_t code = 0;
  QString name;
  bool operator==(const AppVersionInfo&) const = default;
};

struct OemInfo {
  bool aggressive = false;
  bool isMiui = false;
  QString manufacturer;
  bool operator==(const OemInfo&) const = default;
};

struct PendingSharedItems {
  bool chooseFolder = false;
  QStringList files;
  QString text;
  bool operator==(const PendingSharedItems&) const = default;
};

// What startVpn sends with the configuration: the channel's one start
// request, declared for the application, the host and the helper alike.
using StartVpnRequest = channel::StartVpnArgs;

// The families of floating buttons the application configures with one call
// ("setFloatingOverlay", "setFolderLauncherOverlay", "setScreenshotOverlay",
// "setPhotoOverlay", "setNotesOverlay", "setVoiceOverlay",
// "setTextNoteOverlay").
enum class OverlayKind { floating, folderLauncher, screenshot, photo, notes, voice, textNote };

// One family's configuration; the hint is sent by the families that show one
// (screenshot, photo, notes, voice, text note).
struct OverlayRequest {
  bool enabled = false;
  QVariantList targets;
  std::int64_t accounts = 1;
  QString hint;
};

// How a host call's failure reaches its caller:
//   pass                 every failure reaches the caller;
//   missing              a method the host lacks gives the neutral value;
//   missing or platform  that, and a host error, give the neutral value;
//   any                  every failure gives the neutral value.
// A wrong-typed answer (the local error) is HostResultError; a host error is
// PlatformError; a missing method is NotImplementedError.
enum class HostCallPolicy { pass, missing, missingOrPlatform, any };

// What every face shares: the one method channel "quilvpn/vpn" and the call
// that applies a policy and decodes the answer. A face never logs and keeps
// no state besides the channel.
class HostFace {
 public:
  using Policy = HostCallPolicy;
  explicit HostFace(HostChannel& methods) : methods_(methods) {}

 protected:
  template <typename T>
  using Decode = T (*)(const QVariant&);

  template <typename T>
  QCoro::Task<T> call(QString method, QVariantMap args, Policy policy, T neutral, Decode<T> decode);
  QCoro::Task<void> callVoid(QString method, QVariantMap args, Policy policy);

  HostChannel& methods_;
};

// ---- The faces over the one channel; each consumer takes the one it needs.
// The policy of each operation is noted beside it.

// The tunnel: control, boot profile, status and the helper's logs.
class VpnFace : public HostFace {
 public:
  // `errors` receives the failure of a status stream's first query, which
  // nobody waits for.
  VpnFace(HostChannel& methods, HostEventChannel& statusEvents, std::weak_ptr<ErrorLog> errors = {});

  QCoro::Task<bool> prepare();                          // pass
  QCoro::Task<void> startVpn(StartVpnRequest request);  // pass
  QCoro::Task<void> stopVpn();                          // pass
  QCoro::Task<VpnState> getStatus();                    // missing
  QCoro::Task<BootVpnProfile> getBootVpn();             // missing
  QCoro::Task<void> setBootVpn(bool enabled);           // pass
  QCoro::Task<bool> isUserStopped();                    // any
  QCoro::Task<std::optional<QString>> getNetworkKey();  // missing or platform
  QCoro::Task<void> appLog(QString tag, QString msg);   // any
  QCoro::Task<bool> headlessEngineAlive();              // no call: false
  QCoro::Task<QStringList> getLogs();                   // missing
  QCoro::Task<void> clearLogs();                        // missing

  // A new subscription: every state word the host pushes, mapped to
  // VpnState, and before the first of them the answer of a getStatus query
  // started now (dropped when an event came first or the listener left; a
  // failed query emits nothing and goes to the error log). Event-channel
  // errors are dropped. Destroying the subscription stops both.
  [[nodiscard]] Subscription statusStream(std::function<void(VpnState)> onState);

 private:
  HostEventChannel& statusEvents_;
  std::weak_ptr<ErrorLog> errors_;
};

// The tray, the floating buttons and the overlay actions.
class TrayFace : public HostFace {
 public:
  using HostFace::HostFace;

  // "strings" is sent only when not empty.
  QCoro::Task<void> setTraySlots(QVariantList traySlots, std::int64_t accounts, QVariantMap strings = {});  // missing
  QCoro::Task<void> setOverlay(OverlayKind kind, OverlayRequest request);                                   // missing
  QCoro::Task<void> refreshRemoteFloatingOverlay();                                                         // missing
  QCoro::Task<void> setVoiceRecording(QString clientId, bool recording);                                    // missing
  QCoro::Task<std::optional<QString>> consumePendingOverlayAction();  // missing or platform
  QCoro::Task<bool> consumeOverlayOpenedApp();                        // missing or platform
  QCoro::Task<PendingSharedItems> consumePendingSharedItems();        // missing or platform
};

// The self-hosted servers the helper runs.
class OwnServersFace : public HostFace {
 public:
  using HostFace::HostFace;

  QCoro::Task<void> startSelfServer(QString config, std::int64_t port);  // pass
  QCoro::Task<void> stopSelfServer();                                    // missing
  QCoro::Task<QString> selfServerStatus();                               // missing or platform
  QCoro::Task<std::map<QString, QString>> selfServerGenKeys();           // missing or platform
  QCoro::Task<void> startSelfServerWg(QString config, std::int64_t port, QString lan, QString wgnet,
                                      bool allowLan);             // pass
  QCoro::Task<void> stopSelfServerWg();                           // missing
  QCoro::Task<QString> selfServerWgStatus();                      // missing or platform
  QCoro::Task<std::map<QString, QString>> selfServerWgGenKeys();  // missing or platform
};

// The device: what it is, its system settings, the main window and start-up,
// its programs and links.
class DeviceFace : public HostFace {
 public:
  using HostFace::HostFace;

  QCoro::Task<std::optional<QString>> deviceFingerprint();  // missing or platform
  QCoro::Task<std::optional<QString>> getSystemUserName();  // any
  QCoro::Task<std::optional<QString>> getGoogleAccount();   // any
  QCoro::Task<bool> isTv();                                 // missing or platform
  QCoro::Task<OemInfo> oemInfo();                           // any
  QCoro::Task<AppVersionInfo> appVersion();                 // any
  QCoro::Task<bool> isIgnoringBatteryOptimizations();       // any
  QCoro::Task<void> requestIgnoreBatteryOptimizations();    // any
  QCoro::Task<void> openAppDetailsSettings();               // any
  QCoro::Task<void> openAutostartSettings();                // any

  QCoro::Task<void> moveToBackground();  // missing
  // "moveTaskToBack"; a host without it gets moveToBackground instead.
  QCoro::Task<void> returnToPreviousApp();
  QCoro::Task<void> setLaunchOnBoot(bool value);        // any
  QCoro::Task<void> setLaunchMinimized(bool value);     // any
  QCoro::Task<void> setShowNotification(bool value);    // any
  QCoro::Task<void> showNativeToast(QString message);   // missing or platform; empty: no call
  QCoro::Task<void> notifySystemMessage(QString text);  // any; empty: no call

  QCoro::Task<std::vector<InstalledApp>> getInstalledApps(bool includeSystem);  // missing
  QCoro::Task<std::optional<InstalledApp>> pickAppFromDisk();                   // missing
  QCoro::Task<std::optional<QString>> getAppIcon(QString packageName);          // missing
  // Hands a link to the desktop's default handler (the host opens only web
  // and mail links). Screens open links through openExternalUrl
  // (external_url.h), which passes only http and https.
  QCoro::Task<void> openUrl(QString url);  // any
};

// Updates of the program.
class UpdateFace : public HostFace {
 public:
  using HostFace::HostFace;

  // "started" or an error text; "error" on any failure.
  QCoro::Task<QString> applyUpdate(QString path, QString sha);  // any
  QCoro::Task<void> scheduleAutoUpdate(bool enabled);           // any
  QCoro::Task<void> setBetaChannel(bool beta);                  // any
};

// The mock location.
class MockLocationFace : public HostFace {
 public:
  using HostFace::HostFace;

  QCoro::Task<bool> startMockLocation(double lat, double lng, QString name);  // any
  QCoro::Task<void> stopMockLocation();                                       // any
  QCoro::Task<bool> isMockRunning();                                          // any
  QCoro::Task<bool> isMockLocationAvailable();                                // any
  QCoro::Task<void> openDevSettings();                                        // any
};

// The application's one wrapper of the host channels "quilvpn/vpn" and
// "quilvpn/vpn_status": every face over the same channel. Code that needs one
// face takes that face (a VpnPlatformChannel& converts to each).
class VpnPlatformChannel : public VpnFace,
                           public TrayFace,
                           public OwnServersFace,
                           public DeviceFace,
                           public UpdateFace,
                           public MockLocationFace {
 public:
  using Policy = HostCallPolicy;

  VpnPlatformChannel(HostChannel& methods, HostEventChannel& statusEvents, std::weak_ptr<ErrorLog> errors = {});

  HostChannel& methods() { return VpnFace::methods_; }

  VpnFace& vpn() { return *this; }
  TrayFace& tray() { return *this; }
  OwnServersFace& ownServers() { return *this; }
  DeviceFace& device() { return *this; }
  UpdateFace& update() { return *this; }
  MockLocationFace& mockLocation() { return *this; }
};

}  // namespace ql
