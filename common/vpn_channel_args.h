#pragma once
// The arguments of every "quilvpn/vpn" method that takes any, declared once
// for both ends: the application builds the struct and sends `toChannel()`,
// the host reads it back with `fromChannel()`. Each struct's defaults are
// what the host uses for a missing key (or a value of another kind), and
// every argument name is spelled here and nowhere else.
//
// Reading rules (`read::`): arguments that are not a map count as a map with
// no keys; a key of another kind counts as missing.

#include "common/channel_value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::channel {

namespace read {
std::string text(const ChannelValue& a, std::string_view key);
// Text elements of a list joined with ",", the separator written only when
// the text so far is not empty; other elements skipped.
std::string joined(const ChannelValue& a, std::string_view key);
// The text elements of a list, in order; other elements skipped.
std::vector<std::string> texts(const ChannelValue& a, std::string_view key);
bool flag(const ChannelValue& a, std::string_view key, bool def);
std::int32_t integer(const ChannelValue& a, std::string_view key, std::int32_t def);
// A 32-bit integer, or the low 32 bits of a 64-bit one.
std::int32_t port(const ChannelValue& a, std::string_view key, std::int32_t def);
// A 32-bit integer, or a 64-bit one within the 32-bit range: the
// application's counts are 64-bit in process, the codec's 32-bit on a wire.
std::int32_t count(const ChannelValue& a, std::string_view key, std::int32_t def);
double number(const ChannelValue& a, std::string_view key, double def);
std::vector<const ChannelValue*> maps(const ChannelValue& a, std::string_view key);
}  // namespace read

// The comma-joined form of a text list, by the rule of `read::joined`.
std::string joinTexts(const std::vector<std::string>& parts);

// ---- VPN control ----

// "startVpn". The one start request: the application's connect fills it,
// the host reads it and frames it as the helper's "start" command
// (control::StartCommand).
struct StartVpnArgs {
  std::string config;
  std::string splitMode = "none";  // "none", "include" or "exclude"; empty reads as "none"
  std::vector<std::string> splitPackages;
  std::vector<std::string> dnsServers;
  std::string engine = "xray";  // empty reads as "xray"
  std::string ownerSlot;
  // Always the empty text from the application. The host reads it but the
  // helper's start profile has no key for it: the service probes no LAN on
  // start, and the host ignores the value by design.
  std::string homeLanProbe;

  ChannelValue toChannel() const;
  static StartVpnArgs fromChannel(const ChannelValue& a);
  bool operator==(const StartVpnArgs&) const = default;
};

// "setBootVpn".
struct BootVpnArgs {
  bool enabled = false;
  ChannelValue toChannel() const;
  static BootVpnArgs fromChannel(const ChannelValue& a);
};

// "appLog" (not implemented by this host).
struct AppLogArgs {
  std::string tag;
  std::string msg;
  ChannelValue toChannel() const;
  static AppLogArgs fromChannel(const ChannelValue& a);
};

// ---- Own servers ----

// "startSelfServer"; "port" by the port rule.
struct SelfServerArgs {
  std::string config;
  std::int64_t port = 443;
  ChannelValue toChannel() const;
  static SelfServerArgs fromChannel(const ChannelValue& a);
};

// "startSelfServerWg"; "port" by the port rule.
struct WgServerArgs {
  std::string config;
  std::int64_t port = 51820;
  std::string lan;
  std::string wgnet;
  bool allowLan = true;
  ChannelValue toChannel() const;
  static WgServerArgs fromChannel(const ChannelValue& a);
};

// ---- Update ----

// "applyUpdate".
struct ApplyUpdateArgs {
  std::string path;
  std::string sha;
  ChannelValue toChannel() const;
  static ApplyUpdateArgs fromChannel(const ChannelValue& a);
};

// "scheduleAutoUpdate" (not implemented by this host).
struct ScheduleAutoUpdateArgs {
  bool enabled = false;
  ChannelValue toChannel() const;
  static ScheduleAutoUpdateArgs fromChannel(const ChannelValue& a);
};

// "setBetaChannel" (not implemented by this host).
struct BetaChannelArgs {
  bool beta = false;
  ChannelValue toChannel() const;
  static BetaChannelArgs fromChannel(const ChannelValue& a);
};

// ---- Device facts, programs and start-up ----

// "getInstalledApps".
struct InstalledAppsArgs {
  bool includeSystem = false;
  ChannelValue toChannel() const;
  static InstalledAppsArgs fromChannel(const ChannelValue& a);
};

// "getAppIcon".
struct AppIconArgs {
  std::string packageName;
  ChannelValue toChannel() const;
  static AppIconArgs fromChannel(const ChannelValue& a);
};

// The one-flag setters: "setLaunchOnBoot", "setLaunchMinimized" (default
// false), "setShowNotification", "setTrayIconsVisible" (default true) and
// "setVpnOwnedByOther" (default false). The default is the method's.
struct ValueArgs {
  bool value = false;
  ChannelValue toChannel() const;
  static ValueArgs fromChannel(const ChannelValue& a, bool def);
};

// "showToast" (not implemented by this host).
struct ToastArgs {
  std::string message;
  ChannelValue toChannel() const;
  static ToastArgs fromChannel(const ChannelValue& a);
};

// "notifySystemMessage" (not implemented by this host).
struct SystemMessageArgs {
  std::string text;
  ChannelValue toChannel() const;
  static SystemMessageArgs fromChannel(const ChannelValue& a);
};

// "openUrl".
struct OpenUrlArgs {
  std::string url;
  ChannelValue toChannel() const;
  static OpenUrlArgs fromChannel(const ChannelValue& a);
};

// ---- Tray and overlays ----

// One element of "setTraySlots"' "slots"; "n" only when a 32-bit integer.
// The one record of an account's tray icon: the application fills it, the
// host keeps it (as `TraySlot` on both sides).
struct TraySlotEntry {
  std::int32_t n = 1;
  std::string clientId;
  std::string label;
  bool vpnOwner = false;
  bool fsRunning = false;
  bool fsRemote = false;
  bool syncEnabled = true;
  bool syncing = false;
  ChannelValue toChannel() const;
  static TraySlotEntry fromChannel(const ChannelValue& m);
  friend bool operator==(const TraySlotEntry&, const TraySlotEntry&) = default;
};

// "setTraySlots" ("accounts" by the count rule). The slots are sent as the application lists them (maps in
// the shape of TraySlotEntry); "strings" is sent only when not empty, and
// when not sent the host keeps the texts it has.
struct TraySlotsArgs {
  ChannelList slotList;  // "slots"
  std::int64_t accounts = 1;
  std::optional<std::map<std::string, std::string>> strings;
  ChannelValue toChannel() const;
  static TraySlotsArgs fromChannel(const ChannelValue& a);
  // The elements of `slotList` that are maps, read as entries, in order.
  std::vector<TraySlotEntry> entries() const;
};

// "setFolderTray".
struct FolderTrayArgs {
  bool online = false;
  bool syncEnabled = false;
  bool syncing = false;
  ChannelValue toChannel() const;
  static FolderTrayArgs fromChannel(const ChannelValue& a);
};

// The target maps the application sends in an overlay's "targets", one
// shape a family (the host reads each as an OverlayTargetEntry).
// A capture button's (screenshot, photo, notes, voice, text note): "n",
// "path" (the slot's shared root, never empty), "clientId", "label".
struct ToolTargetEntry {
  std::int32_t n = 0;
  std::string path;
  std::string clientId;
  std::string label;
  ChannelValue toChannel() const;
  friend bool operator==(const ToolTargetEntry&, const ToolTargetEntry&) = default;
};

// A floating VPN button's: "n", "clientId", "owner" (the slot started the
// running tunnel).
struct VpnButtonEntry {
  std::int32_t n = 0;
  std::string clientId;
  bool owner = false;
  ChannelValue toChannel() const;
  friend bool operator==(const VpnButtonEntry&, const VpnButtonEntry&) = default;
};

// The folder launcher's: "n", "clientId", "path" (empty when the slot has no
// root folder).
struct FolderButtonEntry {
  std::int32_t n = 0;
  std::string clientId;
  std::string path;
  ChannelValue toChannel() const;
  friend bool operator==(const FolderButtonEntry&, const FolderButtonEntry&) = default;
};

// One element of an overlay's "targets"; "n" only when a 32-bit integer (a
// target without one names no account).
struct OverlayTargetEntry {
  std::int32_t n = 0;
  std::string clientId;
  std::string path;
  bool owner = false;
  bool running = false;
  bool remote = false;
  static OverlayTargetEntry fromChannel(const ChannelValue& m);
};

// Every set-overlay method ("setFloatingOverlay", "setRemoteFloatingOverlay",
// "setPhotoOverlay", "setNotesOverlay", "setVoiceOverlay",
// "setTextNoteOverlay", "setScreenshotOverlay", "setFolderLauncherOverlay"):
// one shape, the hint sent only by the families that show one. "accounts"
// by the count rule.
struct OverlayArgs {
  bool enabled = false;
  ChannelList targets;  // maps in the shape of OverlayTargetEntry
  std::int64_t accounts = 1;
  std::optional<std::string> hint;
  ChannelValue toChannel() const;
  static OverlayArgs fromChannel(const ChannelValue& a);
  // The elements of `targets` that are maps, read as entries, in order.
  std::vector<OverlayTargetEntry> entries() const;
};

// "setVoiceRecording" (not implemented by this host).
struct VoiceRecordingArgs {
  std::string clientId;
  bool recording = false;
  ChannelValue toChannel() const;
  static VoiceRecordingArgs fromChannel(const ChannelValue& a);
};

// ---- Mock location ----

// "startMockLocation".
struct MockLocationArgs {
  double lat = 0;
  double lng = 0;
  std::string name;
  ChannelValue toChannel() const;
  static MockLocationArgs fromChannel(const ChannelValue& a);
};

}  // namespace ql::channel
