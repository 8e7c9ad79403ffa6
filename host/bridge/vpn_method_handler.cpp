/*
 * Answers the application's method calls by looking the name up in two tables. A name in the
 * helper table has its arguments read at once and then goes to the worker queue together with its
 * reply object; the outcome returns through the bridge's postResult. A name in the immediate table
 * runs its function on the spot, and the value returned becomes the success reply. The setters
 * among these change the bridge's HostUiState first and announce the change afterwards, so that
 * windows redraw from the new state. A name in neither table is answered with notImplemented.
 */
#include "host/bridge/vpn_method_handler.h"

#include "common/version.h"
#include "common/vpn_channel_methods.h"
#include "host/application/ui_log.h"
#include "host/bridge/tray_calls.h"
#include "host/helper/helper_commands.h"
#include "host/tray/tray_model.h"

#include <QUrl>

#include <functional>
#include <map>

namespace ql::host {

namespace {

namespace vpn = channel::vpn;
using channel::ChannelList;
using channel::ChannelValue;

// Reads a helper-backed method's arguments into what its worker carries.
using HelperArgsReader = std::function<HelperArgs(const ChannelValue&)>;

// Built once, on the first call. The loop gives each helper-backed name a reader that ignores its
// arguments, and the lines after it replace the reader of those that take some. The loop has to
// come first, or it would overwrite them. The keys are views, so the names must live as long as
// the table.
const std::map<std::string_view, HelperArgsReader>& helperMethods() {
  static const std::map<std::string_view, HelperArgsReader> table = [] {
    std::map<std::string_view, HelperArgsReader> t;
    for (auto name : vpn::kHelperBacked) t[name] = [](const ChannelValue&) { return HelperArgs{}; };
    t[vpn::kStartVpn] = [](const ChannelValue& a) -> HelperArgs { return channel::StartVpnArgs::fromChannel(a); };
    // Reading and writing the boot setting share one argument type: the first member is false for
    // the get and true for the set, which is the only difference between the two readers.
    t[vpn::kGetBootVpn] = [](const ChannelValue& a) -> HelperArgs {
      return BootVpnArgs{false, channel::BootVpnArgs::fromChannel(a).enabled};
    };
    t[vpn::kSetBootVpn] = [](const ChannelValue& a) -> HelperArgs {
      return BootVpnArgs{true, channel::BootVpnArgs::fromChannel(a).enabled};
    };
    t[vpn::kStartSelfServer] = [](const ChannelValue& a) -> HelperArgs { return SelfServerArgs::fromChannel(a); };
    t[vpn::kStartSelfServerWg] = [](const ChannelValue& a) -> HelperArgs { return WgServerArgs::fromChannel(a); };
    t[vpn::kApplyUpdate] = [](const ChannelValue& a) -> HelperArgs { return ApplyUpdateArgs::fromChannel(a); };
    return t;
  }();
  return table;
}

// "game.exe" gives packageName "game.exe" and appName "game". The match is case-sensitive, so
// "GAME.EXE" keeps its ending in both.
ChannelValue appEntry(const std::string& fileName) {
  std::string appName = fileName;
  if (appName.size() >= 4 && appName.ends_with(".exe")) appName.resize(appName.size() - 4);
  return channel::channelMap(
      {{"packageName", fileName}, {"appName", appName}, {"uid", std::int32_t{0}}, {"isSystem", false}});
}

std::string versionName() {
  // major.minor.build of the product version; "0.0.0" when it cannot be read.
  std::string v = productVersion();
  int parts[3] = {0, 0, 0};
  if (std::sscanf(v.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]) != 3) return "0.0.0";
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// "enabled" with at least one kept target shows the overlay; anything else
// hides it.
void applyOverlay(OverlayState& o, bool enabled, int accounts, std::vector<OverlayTarget> kept, std::string hint) {
  if (enabled && !kept.empty()) {
    o.shown = true;
    o.accounts = accounts;
    o.targets = std::move(kept);
    o.hint = std::move(hint);
  } else {
    // Hiding leaves `accounts` and `hint` at their former values, so they mean something only
    // while `shown` is true.
    o.shown = false;
    o.targets.clear();
  }
}

// Only the first two rules filter anything. kRemote and kFloating keep a target whose clientId and
// path are both empty, as long as its number is positive.
enum class TargetRule { kNeedsClientId, kNeedsPath, kRemote, kFloating };

std::vector<OverlayTarget> keptTargets(const channel::OverlayArgs& a, TargetRule rule) {
  std::vector<OverlayTarget> out;
  for (const channel::OverlayTargetEntry& e : a.entries()) {
    // A target without an integer "n" names no account: it is dropped.
    if (e.n <= 0) continue;
    if (rule == TargetRule::kNeedsClientId && e.clientId.empty()) continue;
    if (rule == TargetRule::kNeedsPath && e.path.empty()) continue;
    out.push_back(OverlayTarget{e.n, e.clientId, e.path, e.owner, e.running, e.remote});
  }
  return out;
}

using Immediate = std::function<ChannelValue(DesktopBridge&, const ChannelValue&)>;

// Slots without a clientId are dropped, since the tray calls name their account by it. The change
// is announced on each call, whether or not anything differs.
ChannelValue setTraySlots(DesktopBridge& b, const ChannelValue& in) {
  HostUiState& ui = b.ui();
  const auto a = channel::TraySlotsArgs::fromChannel(in);
  std::vector<TraySlot> kept;
  for (const channel::TraySlotEntry& e : a.entries()) {
    if (e.clientId.empty()) continue;
    kept.push_back(e);
  }
  // Absent texts leave the current ones alone. Texts that are present replace the whole map, so a
  // key missing from the new set disappears.
  if (a.strings) {
    ui.trayTexts.clear();
    for (const auto& [k, v] : *a.strings) ui.trayTexts[k] = v;
  }
  // Has to be tested before the next line moves `kept` away. An empty list does not reset the
  // flag.
  if (!kept.empty()) ui.slotsFromApp = true;
  ApplyTraySlots(ui, std::move(kept), static_cast<int>(a.accounts));
  b.notifyUiChanged(UiChange::kTray);
  return {};
}

ChannelValue setFolderTray(DesktopBridge& b, const ChannelValue& in) {
  const auto a = channel::FolderTrayArgs::fromChannel(in);
  // The tray is told to redraw only when ApplyFolderTray returns true, unlike in setTraySlots.
  if (ApplyFolderTray(b.ui(), a.online, a.syncEnabled, a.syncing)) b.notifyUiChanged(UiChange::kTray);
  return {};
}

ChannelValue setFloatingOverlay(DesktopBridge& b, const ChannelValue& in) {
  HostUiState& ui = b.ui();
  const auto a = channel::OverlayArgs::fromChannel(in);
  if (!a.enabled) {
    // The empty target list is what clears the buttons; the account count of 1 is not stored on
    // this path.
    applyOverlay(ui.floating, false, 1, {}, {});
    b.notifyUiChanged(UiChange::kFloating);
    return {};
  }
  auto kept = keptTargets(a, TargetRule::kFloating);
  if (kept.empty()) {
    OverlayTarget only;
    only.n = 1;
    only.owner = !ui.vpnOwnedByOther;
    kept.push_back(only);
  }
  applyOverlay(ui.floating, true, static_cast<int>(a.accounts), std::move(kept), {});
  b.notifyUiChanged(UiChange::kFloating);
  return {};
}

// Makes the setter for one overlay. The member pointer picks which OverlayState of the bridge's
// HostUiState it writes, so the overlays share this code. Unlike setFloatingOverlay it adds no
// target of its own: enabled with nothing kept hides the overlay. A missing hint, or an overlay
// set up without one, gets an empty text.
Immediate overlaySetter(OverlayState HostUiState::*member, TargetRule rule, bool withHint) {
  return [member, rule, withHint](DesktopBridge& b, const ChannelValue& in) -> ChannelValue {
    const auto a = channel::OverlayArgs::fromChannel(in);
    auto kept = keptTargets(a, rule);
    applyOverlay(b.ui().*member, a.enabled, static_cast<int>(a.accounts), std::move(kept),
                 withHint && a.enabled ? a.hint.value_or(std::string()) : std::string());
    b.notifyUiChanged(UiChange::kOverlays);
    return {};
  };
}

// Strict parsing refuses malformed text instead of repairing it. A web link needs a host and a
// mail link needs something after the scheme, so a bare "mailto:" is refused, as is a "file" link
// for its scheme.
bool allowedUrl(const std::string& url) {
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == "mailto") return !u.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

ChannelValue constant(ChannelValue v) { return v; }

// These functions run inside HandleVpnMethodCall, on its thread, so a slow one holds up the
// caller. What they return is sent as success; they have no way to reply with an error.
const std::map<std::string_view, Immediate>& immediateMethods() {
  static const std::map<std::string_view, Immediate> table = [] {
    std::map<std::string_view, Immediate> t;
    auto nullReply = [](DesktopBridge&, const ChannelValue&) { return ChannelValue(); };
    auto fixed = [](ChannelValue v) { return [v](DesktopBridge&, const ChannelValue&) { return constant(v); }; };

    t[vpn::kGetInstalledApps] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      ChannelList out;
      // Without a platform the reply is an empty list, not an empty value.
      if (b.platform() != nullptr) {
        for (const auto& name : b.platform()->runningApps()) out.push_back(appEntry(name));
      }
      return out;
    };
    t[vpn::kGetAppIcon] = nullReply;
    t[vpn::kPickAppFromDisk] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      auto path = b.platform() != nullptr ? b.platform()->pickProgram() : std::nullopt;
      if (!path) return {};
      // Keeps what follows the last slash or backslash: "/opt/tools/browser" gives "browser". A
      // path with neither is used whole.
      auto cut = path->find_last_of("/\\");
      return appEntry(cut == std::string::npos ? *path : path->substr(cut + 1));
    };
    t[vpn::kMoveToBackground] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      b.sendMainWindowBack();
      return {};
    };
    // Two methods share this function, so both switch the same visibility state and the later call
    // wins.
    auto trayVisible = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (ApplyTrayIconsVisible(b.ui(), channel::ValueArgs::fromChannel(a, true).value))
        b.notifyUiChanged(UiChange::kTray);
      return {};
    };
    t[vpn::kSetShowNotification] = trayVisible;
    t[vpn::kSetTrayIconsVisible] = trayVisible;
    t[vpn::kSetFolderTray] = setFolderTray;
    t[vpn::kSetTraySlots] = setTraySlots;
    t[vpn::kSetVpnOwnedByOther] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (ApplyVpnOwnedByOther(b.ui(), channel::ValueArgs::fromChannel(a, false).value))
        b.notifyUiChanged(UiChange::kTray);
      return {};
    };
    t[vpn::kSetFloatingOverlay] = setFloatingOverlay;
    t[vpn::kSetRemoteFloatingOverlay] = overlaySetter(&HostUiState::remote, TargetRule::kRemote, false);
    t[vpn::kSetPhotoOverlay] = overlaySetter(&HostUiState::photo, TargetRule::kNeedsClientId, true);
    t[vpn::kSetNotesOverlay] = overlaySetter(&HostUiState::notes, TargetRule::kNeedsClientId, true);
    t[vpn::kSetVoiceOverlay] = overlaySetter(&HostUiState::voice, TargetRule::kNeedsClientId, true);
    t[vpn::kSetTextNoteOverlay] = overlaySetter(&HostUiState::textNote, TargetRule::kNeedsClientId, true);
    // The screenshot overlay is the one whose targets are kept by path; a missing clientId does
    // not drop them.
    t[vpn::kSetScreenshotOverlay] = overlaySetter(&HostUiState::screenshot, TargetRule::kNeedsPath, true);
    t[vpn::kSetFolderLauncherOverlay] = overlaySetter(&HostUiState::folderLauncher, TargetRule::kNeedsClientId, false);
    t[vpn::kSetLaunchOnBoot] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (b.platform() != nullptr) b.platform()->setAutostart(channel::ValueArgs::fromChannel(a, false).value);
      return {};
    };
    t[vpn::kSetLaunchMinimized] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (b.settings() != nullptr) {
        // The flag is stored as the number 1 or 0. Without settings nothing is written, and the
        // reply is the same.
        b.settings()->writeDword(kStartMinimized, channel::ValueArgs::fromChannel(a, false).value ? 1 : 0);
      }
      return {};
    };
    t[vpn::kAppVersion] = [](DesktopBridge&, const ChannelValue&) -> ChannelValue {
      return channel::channelMap({{"versionName", versionName()}, {"versionCode", std::int32_t{0}}});
    };
    t[vpn::kGetGoogleAccount] = nullReply;
    t[vpn::kGetSystemUserName] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      return b.platform() != nullptr ? b.platform()->systemUserName() : std::string();
    };
    t[vpn::kDeviceFingerprint] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      // A missing machine id is answered with an empty value, whereas a missing platform gives the
      // user name as an empty string.
      auto id = b.platform() != nullptr ? b.platform()->machineId() : std::nullopt;
      return id ? ChannelValue(*id) : ChannelValue();
    };
    // From here to kOpenDevSettings the answers are fixed and nothing is done. The names are
    // listed so that the caller gets a success reply rather than notImplemented.
    t[vpn::kIsIgnoringBatteryOptimizations] = fixed(true);
    t[vpn::kRequestIgnoreBatteryOptimizations] = nullReply;
    t[vpn::kIsMockLocationAvailable] = fixed(false);
    t[vpn::kIsMockRunning] = fixed(false);
    t[vpn::kStartMockLocation] = fixed(false);
    t[vpn::kStopMockLocation] = nullReply;
    t[vpn::kGetUpdateState] = fixed(channel::channelMap({{"status", "idle"}, {"pct", std::int32_t{0}}}));
    t[vpn::kNotifyUpdateAvailable] = nullReply;
    t[vpn::kDownloadAndInstall] = fixed("unsupported");
    t[vpn::kOpenDevSettings] = nullReply;
    t[vpn::kOpenUrl] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      // Only web and mail links: any other text would let the caller start
      // whatever the desktop associates with it.
      const std::string url = channel::OpenUrlArgs::fromChannel(a).url;
      // The reply is the same whether or not the link was opened, so the caller cannot tell a
      // refused one.
      if (!url.empty() && b.platform() != nullptr && allowedUrl(url)) b.platform()->openUrl(url);
      return {};
    };
    return t;
  }();
  return table;
}

}  // namespace

void HandleVpnMethodCall(DesktopBridge& bridge, const channel::MethodCall& call,
                         std::unique_ptr<channel::MethodResult> result) {
  // Routine: the tray alone pushes its state many times a minute.
  UiLogDebug("method=" + call.method);
  static const ChannelValue kNoArguments = channel::ChannelMap{};
  // Arguments that are not a map, such as none at all, are replaced by an empty map, so the
  // readers below can count on getting one.
  const ChannelValue& a = call.arguments.is<channel::ChannelMap>() ? call.arguments : kNoArguments;

  if (auto it = helperMethods().find(call.method); it != helperMethods().end()) {
    // The task is stored in a std::function, which must be copyable, while PendingResult is
    // move-only. The shared pointer makes the capture copyable, and the task moves the inner
    // pointer out when it runs.
    auto pending = std::make_shared<std::unique_ptr<PendingResult>>(std::make_unique<PendingResult>(std::move(result)));
    // The arguments are read before queuing, so the reader runs on the calling thread and not on
    // the worker.
    HelperCall hc{call.method, it->second(a)};
    // The task holds the bridge by reference, so the bridge must outlive it. Results and status
    // words go back through the bridge's post functions because the reply is completed on the UI
    // thread.
    bool queued = bridge.worker().post([&bridge, hc = std::move(hc), pending] {
      RunHelperMethod(
          bridge.helper(), hc, std::move(*pending),
          [&bridge](std::unique_ptr<PendingResult> p) { bridge.postResult(std::move(p)); },
          [&bridge](std::string word) { bridge.postStatusWord(std::move(word)); });
    });
    // Refused only while the host is going away: the call is dropped with it.
    (void)queued;
    return;
  }
  if (auto it = immediateMethods().find(call.method); it != immediateMethods().end()) {
    result->success(it->second(bridge, a));
    return;
  }
  result->notImplemented();
}

// `settings` and `platform` are kept as plain pointers, so the caller still owns them and must
// keep them alive while the bridge uses them. The handlers above check both for null.
std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow,
                                              HostSettings* settings, HostPlatform* platform) {
  BridgeServices services;
  services.settings = settings;
  services.platform = platform;
  services.launcher = MakePkexecLauncher();
  return std::make_unique<DesktopBridge>(messenger, mainWindow, &HandleVpnMethodCall, std::move(services));
}

}  // namespace ql::host
