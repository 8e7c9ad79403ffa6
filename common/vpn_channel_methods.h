#pragma once
// The "quilvpn/vpn" method channel (the application asks the desktop host),
// the "quilvpn/vpn_status" event channel and the "quilvpn/tray" channel (the
// host calls the application). The application's channel wrapper and the
// host's handler both take the names from here, so they cannot drift apart.

#include <array>
#include <string_view>

namespace ql::channel {

inline constexpr std::string_view kVpnChannel = "quilvpn/vpn";
inline constexpr std::string_view kVpnStatusChannel = "quilvpn/vpn_status";
inline constexpr std::string_view kTrayChannel = "quilvpn/tray";

// The windowless entry points' own channels: each job asks its host on one
// of these and reports its end there.
inline constexpr std::string_view kOverlayActionChannel = "quilvpn/overlay_action";
inline constexpr std::string_view kRemoteAutostartChannel = "quilvpn/remote_autostart";
inline constexpr std::string_view kNotesPasteChannel = "quilvpn/notes_paste";

namespace overlay_action {
inline constexpr std::string_view kGetAction = "getAction";  // result: "repair" or another text
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kFailed = "failed";  // the error's text
}  // namespace overlay_action

namespace remote_autostart {
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kStarted = "started";  // how many slots came up
inline constexpr std::string_view kFailed = "failed";    // a text
}  // namespace remote_autostart

namespace notes_paste {
inline constexpr std::string_view kGetSlot = "getSlot";  // "" the active slot, none: nothing more
inline constexpr std::string_view kDone = "done";        // {"saved", "message"}
inline constexpr std::string_view kAllDone = "allDone";
inline constexpr std::string_view kFailed = "failed";  // the error's text
}  // namespace notes_paste

namespace vpn {
// Answered through the helper service (on the host's worker).
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kGetBootVpn = "getBootVpn";
inline constexpr std::string_view kSetBootVpn = "setBootVpn";
inline constexpr std::string_view kStartVpn = "startVpn";
inline constexpr std::string_view kStopVpn = "stopVpn";
inline constexpr std::string_view kGetStatus = "getStatus";
inline constexpr std::string_view kGetLogs = "getLogs";
inline constexpr std::string_view kClearLogs = "clearLogs";
inline constexpr std::string_view kXrayVersion = "xrayVersion";
inline constexpr std::string_view kSelfServerGenKeys = "selfServerGenKeys";
inline constexpr std::string_view kStartSelfServer = "startSelfServer";
inline constexpr std::string_view kStopSelfServer = "stopSelfServer";
inline constexpr std::string_view kSelfServerStatus = "selfServerStatus";
inline constexpr std::string_view kSelfServerWgGenKeys = "selfServerWgGenKeys";
inline constexpr std::string_view kStartSelfServerWg = "startSelfServerWg";
inline constexpr std::string_view kStopSelfServerWg = "stopSelfServerWg";
inline constexpr std::string_view kSelfServerWgStatus = "selfServerWgStatus";
inline constexpr std::string_view kApplyUpdate = "applyUpdate";

// Answered by the host at once.
inline constexpr std::string_view kGetInstalledApps = "getInstalledApps";
inline constexpr std::string_view kGetAppIcon = "getAppIcon";
inline constexpr std::string_view kPickAppFromDisk = "pickAppFromDisk";
inline constexpr std::string_view kMoveToBackground = "moveToBackground";
inline constexpr std::string_view kSetShowNotification = "setShowNotification";
inline constexpr std::string_view kSetTrayIconsVisible = "setTrayIconsVisible";
inline constexpr std::string_view kSetFolderTray = "setFolderTray";
inline constexpr std::string_view kSetTraySlots = "setTraySlots";
inline constexpr std::string_view kSetVpnOwnedByOther = "setVpnOwnedByOther";
inline constexpr std::string_view kSetFloatingOverlay = "setFloatingOverlay";
inline constexpr std::string_view kSetRemoteFloatingOverlay = "setRemoteFloatingOverlay";
inline constexpr std::string_view kSetPhotoOverlay = "setPhotoOverlay";
inline constexpr std::string_view kSetNotesOverlay = "setNotesOverlay";
inline constexpr std::string_view kSetVoiceOverlay = "setVoiceOverlay";
inline constexpr std::string_view kSetTextNoteOverlay = "setTextNoteOverlay";
inline constexpr std::string_view kSetScreenshotOverlay = "setScreenshotOverlay";
inline constexpr std::string_view kSetFolderLauncherOverlay = "setFolderLauncherOverlay";
inline constexpr std::string_view kSetLaunchOnBoot = "setLaunchOnBoot";
inline constexpr std::string_view kSetLaunchMinimized = "setLaunchMinimized";
inline constexpr std::string_view kAppVersion = "appVersion";
inline constexpr std::string_view kGetGoogleAccount = "getGoogleAccount";
inline constexpr std::string_view kGetSystemUserName = "getSystemUserName";
inline constexpr std::string_view kDeviceFingerprint = "deviceFingerprint";
inline constexpr std::string_view kIsIgnoringBatteryOptimizations = "isIgnoringBatteryOptimizations";
inline constexpr std::string_view kRequestIgnoreBatteryOptimizations = "requestIgnoreBatteryOptimizations";
inline constexpr std::string_view kIsMockLocationAvailable = "isMockLocationAvailable";
inline constexpr std::string_view kIsMockRunning = "isMockRunning";
inline constexpr std::string_view kStartMockLocation = "startMockLocation";
inline constexpr std::string_view kStopMockLocation = "stopMockLocation";
inline constexpr std::string_view kGetUpdateState = "getUpdateState";
inline constexpr std::string_view kNotifyUpdateAvailable = "notifyUpdateAvailable";
inline constexpr std::string_view kDownloadAndInstall = "downloadAndInstall";
inline constexpr std::string_view kOpenDevSettings = "openDevSettings";
inline constexpr std::string_view kOpenUrl = "openUrl";

// Called by the application but not implemented by the desktop host: the
// wrapper turns "not implemented" into its neutral default.
inline constexpr std::string_view kAppLog = "appLog";
inline constexpr std::string_view kConsumeOverlayOpenedApp = "consumeOverlayOpenedApp";
inline constexpr std::string_view kConsumePendingOverlayAction = "consumePendingOverlayAction";
inline constexpr std::string_view kConsumePendingSharedItems = "consumePendingSharedItems";
inline constexpr std::string_view kGetNetworkKey = "getNetworkKey";
inline constexpr std::string_view kGetOemInfo = "getOemInfo";
inline constexpr std::string_view kIsTv = "isTv";
inline constexpr std::string_view kIsUserStopped = "isUserStopped";
inline constexpr std::string_view kMoveTaskToBack = "moveTaskToBack";
inline constexpr std::string_view kNotifySystemMessage = "notifySystemMessage";
inline constexpr std::string_view kOpenAppDetailsSettings = "openAppDetailsSettings";
inline constexpr std::string_view kOpenAutostartSettings = "openAutostartSettings";
inline constexpr std::string_view kRefreshRemoteFloatingOverlay = "refreshRemoteFloatingOverlay";
inline constexpr std::string_view kScheduleAutoUpdate = "scheduleAutoUpdate";
inline constexpr std::string_view kSetBetaChannel = "setBetaChannel";
inline constexpr std::string_view kSetVoiceRecording = "setVoiceRecording";
inline constexpr std::string_view kShowToast = "showToast";

inline constexpr std::array kHelperBacked = {
    kPrepare,
    kGetBootVpn,
    kSetBootVpn,
    kStartVpn,
    kStopVpn,
    kGetStatus,
    kGetLogs,
    kClearLogs,
    kXrayVersion,
    kSelfServerGenKeys,
    kStartSelfServer,
    kStopSelfServer,
    kSelfServerStatus,
    kSelfServerWgGenKeys,
    kStartSelfServerWg,
    kStopSelfServerWg,
    kSelfServerWgStatus,
    kApplyUpdate,
};

inline constexpr std::array kNotImplementedByHost = {
    kAppLog,
    kConsumeOverlayOpenedApp,
    kConsumePendingOverlayAction,
    kConsumePendingSharedItems,
    kGetNetworkKey,
    kGetOemInfo,
    kIsTv,
    kIsUserStopped,
    kMoveTaskToBack,
    kNotifySystemMessage,
    kOpenAppDetailsSettings,
    kOpenAutostartSettings,
    kRefreshRemoteFloatingOverlay,
    kScheduleAutoUpdate,
    kSetBetaChannel,
    kSetVoiceRecording,
    kShowToast,
};
}  // namespace vpn

// VPN state words on "quilvpn/vpn_status".
namespace vpn_status {
inline constexpr std::string_view kDisconnected = "disconnected";
inline constexpr std::string_view kConnecting = "connecting";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kError = "error";
}  // namespace vpn_status

// Methods the host calls on "quilvpn/tray"; the tray's and the floating
// buttons' calls carry {"clientId"}.
namespace tray {
inline constexpr std::string_view kToggle = "toggle";
inline constexpr std::string_view kChangeServer = "changeServer";
inline constexpr std::string_view kRepair = "repair";
inline constexpr std::string_view kFsToggle = "fsToggle";
inline constexpr std::string_view kRemoteToggle = "remoteToggle";
inline constexpr std::string_view kActivateSlot = "activateSlot";  // + "target"
inline constexpr std::string_view kPhotoAction = "photoAction";    // + "action", "openedApp"
inline constexpr std::string_view kNotesFromClipboard = "notesFromClipboard";
inline constexpr std::string_view kScreenshotCapture = "screenshotCapture";
inline constexpr std::string_view kVoiceToggle = "voiceToggle";    // replies bool
inline constexpr std::string_view kRecordToggle = "recordToggle";  // replies bool
inline constexpr std::string_view kTextNote = "textNote";
// Answered by the application, though this host never sends them: a tray
// refresh, a redraw of the window, a pending overlay action as one text
// ("kind" or "kind::clientId", + "openedApp") and the long screenshot.
inline constexpr std::string_view kTrayQuery = "trayQuery";
inline constexpr std::string_view kForceRedraw = "forceRedraw";
inline constexpr std::string_view kOverlayAction = "overlayAction";
inline constexpr std::string_view kScreenshotCaptureLong = "screenshotCaptureLong";
// A link handed to the host (a deep link on a later start, forwarded over
// the single-instance socket): {"url"}. The application routes it.
inline constexpr std::string_view kOpenLink = "openLink";
}  // namespace tray

}  // namespace ql::channel
