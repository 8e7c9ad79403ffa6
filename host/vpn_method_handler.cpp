#include "host/vpn_method_handler.h"

#include "common/version.h"
#include "common/vpn_channel_methods.h"
#include "host/helper_commands.h"
#include "host/tray_calls.h"
#include "host/tray_model.h"
#include "host/ui_log.h"

#include <QUrl>

#include <functional>
#include <map>

namespace ql::host {

namespace args {

using channel::ChannelList;
using channel::ChannelValue;

std::string text(const ChannelValue& a, std::string_view key) {
  const ChannelValue* v = a.find(key);
  const auto* s = v != nullptr ? v->get<std::string>() : nullptr;
  return s != nullptr ? *s : std::string();
}

std::string joined(const ChannelValue& a, std::string_view key) {
  const ChannelValue* v = a.find(key);
  const auto* l = v != nullptr ? v->get<ChannelList>() : nullptr;
  std::string out;
  if (l == nullptr) return out;
  for (const auto& e : *l) {
    const auto* s = e.get<std::string>();
    if (s == nullptr) continue;
    if (!out.empty()) out += ',';
    out += *s;
  }
  return out;
}

bool flag(const ChannelValue& a, std::string_view key, bool def) {
  const ChannelValue* v = a.find(key);
  const bool* b = v != nullptr ? v->get<bool>() : nullptr;
  return b != nullptr ? *b : def;
}

std::int32_t integer(const ChannelValue& a, std::string_view key, std::int32_t def) {
  const ChannelValue* v = a.find(key);
  const auto* i = v != nullptr ? v->get<std::int32_t>() : nullptr;
  return i != nullptr ? *i : def;
}

std::int32_t port(const ChannelValue& a, std::string_view key, std::int32_t def) {
  const ChannelValue* v = a.find(key);
  if (v == nullptr) return def;
  if (const auto* i = v->get<std::int32_t>()) return *i;
  if (const auto* l = v->get<std::int64_t>()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*l));
  return def;
}

std::vector<const ChannelValue*> maps(const ChannelValue& a, std::string_view key) {
  std::vector<const ChannelValue*> out;
  const ChannelValue* v = a.find(key);
  const auto* l = v != nullptr ? v->get<ChannelList>() : nullptr;
  if (l == nullptr) return out;
  for (const auto& e : *l) {
    if (e.is<channel::ChannelMap>()) out.push_back(&e);
  }
  return out;
}

}  // namespace args

namespace {

namespace vpn = channel::vpn;
using channel::ChannelList;
using channel::ChannelValue;

// Reads a helper-backed method's arguments into what its worker carries.
using HelperArgsReader = std::function<HelperArgs(const ChannelValue&)>;

const std::map<std::string_view, HelperArgsReader>& helperMethods() {
  static const std::map<std::string_view, HelperArgsReader> table = [] {
    std::map<std::string_view, HelperArgsReader> t;
    for (auto name : vpn::kHelperBacked) t[name] = [](const ChannelValue&) { return HelperArgs{}; };
    t[vpn::kStartVpn] = [](const ChannelValue& a) -> HelperArgs {
      StartVpnArgs s;
      s.config = args::text(a, "config");
      s.splitMode = args::text(a, "splitMode");
      if (s.splitMode.empty()) s.splitMode = "none";
      s.split = args::joined(a, "splitPackages");
      s.dns = args::joined(a, "dnsServers");
      s.engine = args::text(a, "engine");
      if (s.engine.empty()) s.engine = "xray";
      s.owner = args::text(a, "ownerSlot");
      return s;
    };
    t[vpn::kGetBootVpn] = [](const ChannelValue& a) -> HelperArgs {
      return BootVpnArgs{false, args::flag(a, "enabled", false)};
    };
    t[vpn::kSetBootVpn] = [](const ChannelValue& a) -> HelperArgs {
      return BootVpnArgs{true, args::flag(a, "enabled", false)};
    };
    t[vpn::kStartSelfServer] = [](const ChannelValue& a) -> HelperArgs {
      return SelfServerArgs{args::text(a, "config"), args::port(a, "port", 443)};
    };
    t[vpn::kStartSelfServerWg] = [](const ChannelValue& a) -> HelperArgs {
      return WgServerArgs{args::text(a, "config"), args::port(a, "port", 51820), args::text(a, "lan"),
                          args::text(a, "wgnet"), args::flag(a, "allowLan", true)};
    };
    t[vpn::kApplyUpdate] = [](const ChannelValue& a) -> HelperArgs {
      return ApplyUpdateArgs{args::text(a, "path"), args::text(a, "sha")};
    };
    return t;
  }();
  return table;
}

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
    o.shown = false;
    o.targets.clear();
  }
}

enum class TargetRule { kNeedsClientId, kNeedsPath, kRemote, kFloating };

std::vector<OverlayTarget> keptTargets(const ChannelValue& a, TargetRule rule) {
  std::vector<OverlayTarget> out;
  for (const ChannelValue* m : args::maps(a, "targets")) {
    OverlayTarget t;
    // A target without an integer "n" names no account: it is dropped.
    t.n = args::integer(*m, "n", 0);
    t.clientId = args::text(*m, "clientId");
    t.path = args::text(*m, "path");
    t.owner = args::flag(*m, "owner", false);
    t.running = args::flag(*m, "running", false);
    t.remote = args::flag(*m, "remote", false);
    if (t.n <= 0) continue;
    if (rule == TargetRule::kNeedsClientId && t.clientId.empty()) continue;
    if (rule == TargetRule::kNeedsPath && t.path.empty()) continue;
    out.push_back(std::move(t));
  }
  return out;
}

using Immediate = std::function<ChannelValue(DesktopBridge&, const ChannelValue&)>;

ChannelValue setTraySlots(DesktopBridge& b, const ChannelValue& a) {
  HostUiState& ui = b.ui();
  std::vector<TraySlot> kept;
  for (const ChannelValue* m : args::maps(a, "slots")) {
    TraySlot s;
    s.n = args::integer(*m, "n", 1);
    s.clientId = args::text(*m, "clientId");
    s.label = args::text(*m, "label");
    s.vpnOwner = args::flag(*m, "vpnOwner", false);
    s.fsRunning = args::flag(*m, "fsRunning", false);
    s.fsRemote = args::flag(*m, "fsRemote", false);
    s.syncEnabled = args::flag(*m, "syncEnabled", true);
    s.syncing = args::flag(*m, "syncing", false);
    if (!s.clientId.empty()) kept.push_back(std::move(s));
  }
  if (const ChannelValue* strings = a.find("strings"); strings != nullptr && strings->is<channel::ChannelMap>()) {
    ui.trayTexts.clear();
    for (const auto& [k, v] : *strings->get<channel::ChannelMap>()) {
      if (k.is<std::string>() && v.is<std::string>()) ui.trayTexts[*k.get<std::string>()] = *v.get<std::string>();
    }
  }
  if (!kept.empty()) ui.slotsFromApp = true;
  ApplyTraySlots(ui, std::move(kept), args::integer(a, "accounts", 1));
  b.notifyUiChanged(UiChange::kTray);
  return {};
}

ChannelValue setFolderTray(DesktopBridge& b, const ChannelValue& a) {
  if (ApplyFolderTray(b.ui(), args::flag(a, "online", false), args::flag(a, "syncEnabled", false),
                      args::flag(a, "syncing", false))) {
    b.notifyUiChanged(UiChange::kTray);
  }
  return {};
}

ChannelValue setFloatingOverlay(DesktopBridge& b, const ChannelValue& a) {
  HostUiState& ui = b.ui();
  if (!args::flag(a, "enabled", false)) {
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
  applyOverlay(ui.floating, true, args::integer(a, "accounts", 1), std::move(kept), {});
  b.notifyUiChanged(UiChange::kFloating);
  return {};
}

Immediate overlaySetter(OverlayState HostUiState::*member, TargetRule rule, bool withHint) {
  return [member, rule, withHint](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
    bool enabled = args::flag(a, "enabled", false);
    auto kept = keptTargets(a, rule);
    applyOverlay(b.ui().*member, enabled, args::integer(a, "accounts", 1), std::move(kept),
                 withHint && enabled ? args::text(a, "hint") : std::string());
    b.notifyUiChanged(UiChange::kOverlays);
    return {};
  };
}

bool allowedUrl(const std::string& url) {
  QUrl u(QString::fromStdString(url), QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == "mailto") return !u.path().isEmpty();
  return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

ChannelValue constant(ChannelValue v) { return v; }

const std::map<std::string_view, Immediate>& immediateMethods() {
  static const std::map<std::string_view, Immediate> table = [] {
    std::map<std::string_view, Immediate> t;
    auto nullReply = [](DesktopBridge&, const ChannelValue&) { return ChannelValue(); };
    auto fixed = [](ChannelValue v) { return [v](DesktopBridge&, const ChannelValue&) { return constant(v); }; };

    t[vpn::kGetInstalledApps] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      ChannelList out;
      if (b.platform() != nullptr) {
        for (const auto& name : b.platform()->runningApps()) out.push_back(appEntry(name));
      }
      return out;
    };
    t[vpn::kGetAppIcon] = nullReply;
    t[vpn::kPickAppFromDisk] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      auto path = b.platform() != nullptr ? b.platform()->pickProgram() : std::nullopt;
      if (!path) return {};
      auto cut = path->find_last_of("/\\");
      return appEntry(cut == std::string::npos ? *path : path->substr(cut + 1));
    };
    t[vpn::kMoveToBackground] = [](DesktopBridge& b, const ChannelValue&) -> ChannelValue {
      b.sendMainWindowBack();
      return {};
    };
    auto trayVisible = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (ApplyTrayIconsVisible(b.ui(), args::flag(a, "value", true))) b.notifyUiChanged(UiChange::kTray);
      return {};
    };
    t[vpn::kSetShowNotification] = trayVisible;
    t[vpn::kSetTrayIconsVisible] = trayVisible;
    t[vpn::kSetFolderTray] = setFolderTray;
    t[vpn::kSetTraySlots] = setTraySlots;
    t[vpn::kSetVpnOwnedByOther] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (ApplyVpnOwnedByOther(b.ui(), args::flag(a, "value", false))) b.notifyUiChanged(UiChange::kTray);
      return {};
    };
    t[vpn::kSetFloatingOverlay] = setFloatingOverlay;
    t[vpn::kSetRemoteFloatingOverlay] = overlaySetter(&HostUiState::remote, TargetRule::kRemote, false);
    t[vpn::kSetPhotoOverlay] = overlaySetter(&HostUiState::photo, TargetRule::kNeedsClientId, true);
    t[vpn::kSetNotesOverlay] = overlaySetter(&HostUiState::notes, TargetRule::kNeedsClientId, true);
    t[vpn::kSetVoiceOverlay] = overlaySetter(&HostUiState::voice, TargetRule::kNeedsClientId, true);
    t[vpn::kSetTextNoteOverlay] = overlaySetter(&HostUiState::textNote, TargetRule::kNeedsClientId, true);
    t[vpn::kSetScreenshotOverlay] = overlaySetter(&HostUiState::screenshot, TargetRule::kNeedsPath, true);
    t[vpn::kSetFolderLauncherOverlay] = overlaySetter(&HostUiState::folderLauncher, TargetRule::kNeedsClientId, false);
    t[vpn::kSetLaunchOnBoot] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (b.platform() != nullptr) b.platform()->setAutostart(args::flag(a, "value", false));
      return {};
    };
    t[vpn::kSetLaunchMinimized] = [](DesktopBridge& b, const ChannelValue& a) -> ChannelValue {
      if (b.settings() != nullptr) b.settings()->writeDword(kStartMinimized, args::flag(a, "value", false) ? 1 : 0);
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
      auto id = b.platform() != nullptr ? b.platform()->machineId() : std::nullopt;
      return id ? ChannelValue(*id) : ChannelValue();
    };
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
      std::string url = args::text(a, "url");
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
  const ChannelValue& a = call.arguments.is<channel::ChannelMap>() ? call.arguments : kNoArguments;

  if (auto it = helperMethods().find(call.method); it != helperMethods().end()) {
    auto pending = std::make_shared<std::unique_ptr<PendingResult>>(std::make_unique<PendingResult>(std::move(result)));
    HelperCall hc{call.method, it->second(a)};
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

std::unique_ptr<DesktopBridge> MakeHostBridge(channel::ChannelMessenger& messenger, QWidget* mainWindow,
                                              HostSettings* settings, HostPlatform* platform) {
  BridgeServices services;
  services.settings = settings;
  services.platform = platform;
  services.launcher = MakePkexecLauncher();
  return std::make_unique<DesktopBridge>(messenger, mainWindow, &HandleVpnMethodCall, std::move(services));
}

}  // namespace ql::host
