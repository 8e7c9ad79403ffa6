#include "app/core/host/vpn_platform_channel.h"

#include "app/core/state/detached.h"
#include "common/vpn_channel_methods.h"

#include <exception>
#include <utility>

namespace ql {

namespace {

using Policy = VpnPlatformChannel::Policy;

// A method name of "quilvpn/vpn" as the channel seam takes it.
QString method(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

[[noreturn]] void wrongType(const char* what) { throw HostResultError(std::string("host answer: ") + what); }

QVariantMap mapOf(const QVariant& v) {
  if (!isMap(v)) wrongType("not a map");
  return v.toMap();
}

bool boolOr(const QVariant& v, bool ifNone) {
  if (isNone(v)) return ifNone;
  if (!isBool(v)) wrongType("not a bool");
  return v.toBool();
}

std::optional<QString> optionalText(const QVariant& v) {
  if (isNone(v)) return std::nullopt;
  if (!isText(v)) wrongType("not a text");
  return v.toString();
}

// ---- Decoders, one per answer shape ----

bool boolNoneFalse(const QVariant& v) { return boolOr(v, false); }
bool boolNoneTrue(const QVariant& v) { return boolOr(v, true); }

VpnState stateWord(const QVariant& v) {
  return vpnStateFromWord(optionalText(v).value_or(QStringLiteral("disconnected")));
}

BootVpnProfile bootText(const QVariant& v) {
  return BootVpnProfile::parse(optionalText(v).value_or(QStringLiteral("0")));
}

std::optional<QString> textEmptyIsNone(const QVariant& v) {
  auto t = optionalText(v);
  if (t && t->isEmpty()) return std::nullopt;
  return t;
}

std::optional<QString> textUnchanged(const QVariant& v) { return optionalText(v); }

std::optional<QString> textTrimmed(const QVariant& v) {
  auto t = optionalText(v);
  if (!t) return std::nullopt;
  QString s = t->trimmed();
  if (s.isEmpty()) return std::nullopt;
  return s;
}

OemInfo oemMap(const QVariant& v) {
  OemInfo info;
  if (isNone(v)) return info;
  const QVariantMap m = mapOf(v);
  info.aggressive = boolOr(m.value(QStringLiteral("aggressive")), false);
  info.isMiui = boolOr(m.value(QStringLiteral("isMiui")), false);
  info.manufacturer = optionalText(m.value(QStringLiteral("manufacturer"))).value_or(QString());
  return info;
}

AppVersionInfo versionMap(const QVariant& v) {
  const QVariantMap m = mapOf(v);
  AppVersionInfo info;
  const QVariant code = m.value(QStringLiteral("versionCode"));
  if (!isNone(code)) {
    if (!isNumber(code)) wrongType("\"versionCode\" is not a number");
    info.code = isInteger(code) ? code.toLongLong() : static_cast<std::int64_t>(code.toDouble());
  }
  info.name = optionalText(m.value(QStringLiteral("versionName"))).value_or(QString());
  return info;
}

PendingSharedItems sharedItemsMap(const QVariant& v) {
  PendingSharedItems items;
  if (isNone(v)) return items;
  const QVariantMap m = mapOf(v);
  items.chooseFolder = boolOr(m.value(QStringLiteral("chooseFolder")), false);
  const QVariant files = m.value(QStringLiteral("files"));
  if (!isNone(files)) {
    if (!isList(files)) wrongType("\"files\" is not a list");
    for (const QVariant& f : files.toList()) {
      if (!isText(f)) wrongType("an element of \"files\" is not a text");
      items.files << f.toString();
    }
  }
  items.text = optionalText(m.value(QStringLiteral("text"))).value_or(QString());
  return items;
}

QString serverStatus(const QVariant& v) { return optionalText(v).value_or(QStringLiteral("stopped")); }

// The text form of a codec value, as a host's list element or map entry is
// turned into text.
QString textForm(const QVariant& v) {
  if (isNone(v)) return QString();
  if (isBool(v)) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return v.toString();
}

std::map<QString, QString> keyMap(const QVariant& v) {
  std::map<QString, QString> keys;
  if (isNone(v)) return keys;
  const QVariantMap m = mapOf(v);
  for (auto it = m.begin(); it != m.end(); ++it) keys[it.key()] = textForm(it.value());
  return keys;
}

std::vector<InstalledApp> appList(const QVariant& v) {
  std::vector<InstalledApp> apps;
  if (isNone(v)) return apps;
  if (!isList(v)) wrongType("not a list");
  for (const QVariant& e : v.toList()) apps.push_back(InstalledApp::fromMap(e));
  return apps;
}

std::optional<InstalledApp> pickedApp(const QVariant& v) {
  if (isNone(v)) return std::nullopt;
  return InstalledApp::fromMap(v);
}

QString updateAnswer(const QVariant& v) { return optionalText(v).value_or(QStringLiteral("error")); }

QStringList logLines(const QVariant& v) {
  QStringList lines;
  if (isNone(v)) return lines;
  if (!isList(v)) wrongType("not a list");
  for (const QVariant& e : v.toList()) lines << textForm(e);
  return lines;
}

bool ignored(const QVariant&) { return true; }

QCoro::Task<void> nothing() { co_return; }

QVariantMap overlayArgs(bool enabled, QVariantList targets, std::int64_t accounts) {
  return {{QStringLiteral("enabled"), enabled},
          {QStringLiteral("targets"), std::move(targets)},
          {QStringLiteral("accounts"), QVariant::fromValue<qint64>(accounts)}};
}

QVariantMap captureOverlayArgs(bool enabled, QVariantList targets, std::int64_t accounts, QString hint) {
  QVariantMap args = overlayArgs(enabled, std::move(targets), accounts);
  args.insert(QStringLiteral("hint"), std::move(hint));
  return args;
}

QVariantMap valueArg(bool value) { return {{QStringLiteral("value"), value}}; }

QStringList toTextList(const QStringList& l) { return l; }

}  // namespace

BootVpnProfile BootVpnProfile::parse(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('\n'));
  BootVpnProfile profile;
  profile.enabled = parts.value(0) == QLatin1String("1");
  if (parts.size() >= 2 && !parts[1].isEmpty()) profile.ownerSlot = parts[1];
  return profile;
}

VpnPlatformChannel::VpnPlatformChannel(HostChannel& methods, HostEventChannel& statusEvents,
                                       std::weak_ptr<ErrorLog> errors)
    : methods_(methods), statusEvents_(statusEvents), errors_(std::move(errors)) {}

template <typename T>
QCoro::Task<T> VpnPlatformChannel::call(QString method, QVariantMap args, Policy policy, T neutral, Decode<T> decode) {
  std::optional<HostOutcome> outcome;
  std::exception_ptr channelFailure;
  try {
    outcome.emplace(co_await methods_.invoke(method, std::move(args)));
  } catch (...) {
    // The channel machinery itself failed: treated like a local error.
    channelFailure = std::current_exception();
  }
  if (channelFailure) {
    if (policy == Policy::any) co_return neutral;
    std::rethrow_exception(channelFailure);
  }
  switch (outcome->kind) {
    case HostOutcome::Kind::notImplemented:
      if (policy == Policy::pass) throw NotImplementedError(method);
      co_return neutral;
    case HostOutcome::Kind::platformError:
      if (policy == Policy::missingOrPlatform || policy == Policy::any) co_return neutral;
      throw PlatformError(outcome->code, outcome->message, outcome->details);
    case HostOutcome::Kind::result:
      break;
  }
  std::optional<T> decoded;
  try {
    decoded.emplace(decode(outcome->value));
  } catch (...) {
    if (policy != Policy::any) throw;
  }
  if (!decoded) co_return neutral;
  co_return std::move(*decoded);
}

QCoro::Task<void> VpnPlatformChannel::callVoid(QString method, QVariantMap args, Policy policy) {
  co_await call<bool>(std::move(method), std::move(args), policy, true, ignored);
}

// ---- VPN control, boot profile, diagnostics ----

QCoro::Task<bool> VpnPlatformChannel::prepare() {
  return call<bool>(method(channel::vpn::kPrepare), {}, Policy::pass, false, boolNoneFalse);
}

QCoro::Task<void> VpnPlatformChannel::startVpn(StartVpnRequest r) {
  return callVoid(method(channel::vpn::kStartVpn),
                  {{QStringLiteral("config"), r.config},
                   {QStringLiteral("splitMode"), r.splitMode},
                   {QStringLiteral("splitPackages"), toTextList(r.splitPackages)},
                   {QStringLiteral("dnsServers"), toTextList(r.dnsServers)},
                   {QStringLiteral("engine"), r.engine},
                   {QStringLiteral("ownerSlot"), r.ownerSlot},
                   {QStringLiteral("homeLanProbe"), r.homeLanProbe}},
                  Policy::pass);
}

QCoro::Task<void> VpnPlatformChannel::stopVpn() { return callVoid(method(channel::vpn::kStopVpn), {}, Policy::pass); }

QCoro::Task<VpnState> VpnPlatformChannel::getStatus() {
  return call<VpnState>(method(channel::vpn::kGetStatus), {}, Policy::missing, VpnState::disconnected, stateWord);
}

QCoro::Task<BootVpnProfile> VpnPlatformChannel::getBootVpn() {
  return call<BootVpnProfile>(method(channel::vpn::kGetBootVpn), {}, Policy::missing, BootVpnProfile{}, bootText);
}

QCoro::Task<void> VpnPlatformChannel::setBootVpn(bool enabled) {
  return callVoid(method(channel::vpn::kSetBootVpn), {{QStringLiteral("enabled"), enabled}}, Policy::pass);
}

QCoro::Task<bool> VpnPlatformChannel::isUserStopped() {
  return call<bool>(method(channel::vpn::kIsUserStopped), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<std::optional<QString>> VpnPlatformChannel::getNetworkKey() {
  return call<std::optional<QString>>(method(channel::vpn::kGetNetworkKey), {}, Policy::missingOrPlatform, std::nullopt,
                                      textEmptyIsNone);
}

QCoro::Task<void> VpnPlatformChannel::appLog(QString tag, QString msg) {
  return callVoid(method(channel::vpn::kAppLog), {{QStringLiteral("tag"), tag}, {QStringLiteral("msg"), msg}},
                  Policy::any);
}

QCoro::Task<bool> VpnPlatformChannel::headlessEngineAlive() { co_return false; }

// ---- Device information and system settings ----

QCoro::Task<std::optional<QString>> VpnPlatformChannel::deviceFingerprint() {
  return call<std::optional<QString>>(method(channel::vpn::kDeviceFingerprint), {}, Policy::missingOrPlatform,
                                      std::nullopt, textUnchanged);
}

QCoro::Task<std::optional<QString>> VpnPlatformChannel::getSystemUserName() {
  return call<std::optional<QString>>(method(channel::vpn::kGetSystemUserName), {}, Policy::any, std::nullopt,
                                      textTrimmed);
}

QCoro::Task<std::optional<QString>> VpnPlatformChannel::getGoogleAccount() {
  return call<std::optional<QString>>(method(channel::vpn::kGetGoogleAccount), {}, Policy::any, std::nullopt,
                                      textTrimmed);
}

QCoro::Task<bool> VpnPlatformChannel::isTv() {
  return call<bool>(method(channel::vpn::kIsTv), {}, Policy::missingOrPlatform, false, boolNoneFalse);
}

QCoro::Task<OemInfo> VpnPlatformChannel::oemInfo() {
  return call<OemInfo>(method(channel::vpn::kGetOemInfo), {}, Policy::any, OemInfo{}, oemMap);
}

QCoro::Task<AppVersionInfo> VpnPlatformChannel::appVersion() {
  return call<AppVersionInfo>(method(channel::vpn::kAppVersion), {}, Policy::any, AppVersionInfo{}, versionMap);
}

QCoro::Task<bool> VpnPlatformChannel::isIgnoringBatteryOptimizations() {
  return call<bool>(method(channel::vpn::kIsIgnoringBatteryOptimizations), {}, Policy::any, true, boolNoneTrue);
}

QCoro::Task<void> VpnPlatformChannel::requestIgnoreBatteryOptimizations() {
  return callVoid(method(channel::vpn::kRequestIgnoreBatteryOptimizations), {}, Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::openAppDetailsSettings() {
  return callVoid(method(channel::vpn::kOpenAppDetailsSettings), {}, Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::openAutostartSettings() {
  return callVoid(method(channel::vpn::kOpenAutostartSettings), {}, Policy::any);
}

// ---- Main window and start-up ----

QCoro::Task<void> VpnPlatformChannel::moveToBackground() {
  return callVoid(method(channel::vpn::kMoveToBackground), {}, Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::returnToPreviousApp() {
  const QString name = method(channel::vpn::kMoveTaskToBack);
  const HostOutcome outcome = co_await methods_.invoke(name, {});
  // A platform error is ignored; the result is not read, so no local error
  // can arise from it.
  if (outcome.kind == HostOutcome::Kind::notImplemented) co_await moveToBackground();
}

QCoro::Task<void> VpnPlatformChannel::setLaunchOnBoot(bool value) {
  return callVoid(method(channel::vpn::kSetLaunchOnBoot), valueArg(value), Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::setLaunchMinimized(bool value) {
  return callVoid(method(channel::vpn::kSetLaunchMinimized), valueArg(value), Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::setShowNotification(bool value) {
  return callVoid(method(channel::vpn::kSetShowNotification), valueArg(value), Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::showNativeToast(QString message) {
  if (message.isEmpty()) return nothing();
  return callVoid(method(channel::vpn::kShowToast), {{QStringLiteral("message"), message}}, Policy::missingOrPlatform);
}

QCoro::Task<void> VpnPlatformChannel::notifySystemMessage(QString text) {
  if (text.isEmpty()) return nothing();
  return callVoid(method(channel::vpn::kNotifySystemMessage), {{QStringLiteral("text"), text}}, Policy::any);
}

// ---- Tray, floating buttons, overlay actions ----

QCoro::Task<void> VpnPlatformChannel::setTraySlots(QVariantList traySlots, std::int64_t accounts, QVariantMap strings) {
  QVariantMap args{{QStringLiteral("slots"), std::move(traySlots)},
                   {QStringLiteral("accounts"), QVariant::fromValue<qint64>(accounts)}};
  if (!strings.isEmpty()) args.insert(QStringLiteral("strings"), std::move(strings));
  return callVoid(method(channel::vpn::kSetTraySlots), std::move(args), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setFloatingOverlay(bool enabled, QVariantList targets, std::int64_t accounts) {
  return callVoid(method(channel::vpn::kSetFloatingOverlay), overlayArgs(enabled, std::move(targets), accounts),
                  Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setFolderLauncherOverlay(bool enabled, QVariantList targets,
                                                               std::int64_t accounts) {
  return callVoid(method(channel::vpn::kSetFolderLauncherOverlay), overlayArgs(enabled, std::move(targets), accounts),
                  Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setScreenshotOverlay(bool enabled, QVariantList targets, std::int64_t accounts,
                                                           QString hint) {
  return callVoid(method(channel::vpn::kSetScreenshotOverlay),
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setPhotoOverlay(bool enabled, QVariantList targets, std::int64_t accounts,
                                                      QString hint) {
  return callVoid(method(channel::vpn::kSetPhotoOverlay),
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setNotesOverlay(bool enabled, QVariantList targets, std::int64_t accounts,
                                                      QString hint) {
  return callVoid(method(channel::vpn::kSetNotesOverlay),
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setVoiceOverlay(bool enabled, QVariantList targets, std::int64_t accounts,
                                                      QString hint) {
  return callVoid(method(channel::vpn::kSetVoiceOverlay),
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setTextNoteOverlay(bool enabled, QVariantList targets, std::int64_t accounts,
                                                         QString hint) {
  return callVoid(method(channel::vpn::kSetTextNoteOverlay),
                  captureOverlayArgs(enabled, std::move(targets), accounts, std::move(hint)), Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::refreshRemoteFloatingOverlay() {
  return callVoid(method(channel::vpn::kRefreshRemoteFloatingOverlay), {}, Policy::missing);
}

QCoro::Task<void> VpnPlatformChannel::setVoiceRecording(QString clientId, bool recording) {
  return callVoid(method(channel::vpn::kSetVoiceRecording),
                  {{QStringLiteral("clientId"), clientId}, {QStringLiteral("recording"), recording}}, Policy::missing);
}

QCoro::Task<std::optional<QString>> VpnPlatformChannel::consumePendingOverlayAction() {
  return call<std::optional<QString>>(method(channel::vpn::kConsumePendingOverlayAction), {}, Policy::missingOrPlatform,
                                      std::nullopt, textEmptyIsNone);
}

QCoro::Task<bool> VpnPlatformChannel::consumeOverlayOpenedApp() {
  return call<bool>(method(channel::vpn::kConsumeOverlayOpenedApp), {}, Policy::missingOrPlatform, false,
                    boolNoneFalse);
}

QCoro::Task<PendingSharedItems> VpnPlatformChannel::consumePendingSharedItems() {
  return call<PendingSharedItems>(method(channel::vpn::kConsumePendingSharedItems), {}, Policy::missingOrPlatform,
                                  PendingSharedItems{}, sharedItemsMap);
}

// ---- Self-hosted servers ----

QCoro::Task<void> VpnPlatformChannel::startSelfServer(QString config, std::int64_t port) {
  return callVoid(method(channel::vpn::kStartSelfServer),
                  {{QStringLiteral("config"), config}, {QStringLiteral("port"), QVariant::fromValue<qint64>(port)}},
                  Policy::pass);
}

QCoro::Task<void> VpnPlatformChannel::stopSelfServer() {
  return callVoid(method(channel::vpn::kStopSelfServer), {}, Policy::missing);
}

QCoro::Task<QString> VpnPlatformChannel::selfServerStatus() {
  return call<QString>(method(channel::vpn::kSelfServerStatus), {}, Policy::missingOrPlatform,
                       QStringLiteral("stopped"), serverStatus);
}

QCoro::Task<std::map<QString, QString>> VpnPlatformChannel::selfServerGenKeys() {
  return call<std::map<QString, QString>>(method(channel::vpn::kSelfServerGenKeys), {}, Policy::missingOrPlatform, {},
                                          keyMap);
}

QCoro::Task<void> VpnPlatformChannel::startSelfServerWg(QString config, std::int64_t port, QString lan, QString wgnet,
                                                        bool allowLan) {
  return callVoid(method(channel::vpn::kStartSelfServerWg),
                  {{QStringLiteral("config"), config},
                   {QStringLiteral("port"), QVariant::fromValue<qint64>(port)},
                   {QStringLiteral("lan"), lan},
                   {QStringLiteral("wgnet"), wgnet},
                   {QStringLiteral("allowLan"), allowLan}},
                  Policy::pass);
}

QCoro::Task<void> VpnPlatformChannel::stopSelfServerWg() {
  return callVoid(method(channel::vpn::kStopSelfServerWg), {}, Policy::missing);
}

QCoro::Task<QString> VpnPlatformChannel::selfServerWgStatus() {
  return call<QString>(method(channel::vpn::kSelfServerWgStatus), {}, Policy::missingOrPlatform,
                       QStringLiteral("stopped"), serverStatus);
}

QCoro::Task<std::map<QString, QString>> VpnPlatformChannel::selfServerWgGenKeys() {
  return call<std::map<QString, QString>>(method(channel::vpn::kSelfServerWgGenKeys), {}, Policy::missingOrPlatform, {},
                                          keyMap);
}

// ---- Programs, updates, logs, mock location ----

QCoro::Task<std::vector<InstalledApp>> VpnPlatformChannel::getInstalledApps(bool includeSystem) {
  return call<std::vector<InstalledApp>>(method(channel::vpn::kGetInstalledApps),
                                         {{QStringLiteral("includeSystem"), includeSystem}}, Policy::missing, {},
                                         appList);
}

QCoro::Task<std::optional<InstalledApp>> VpnPlatformChannel::pickAppFromDisk() {
  return call<std::optional<InstalledApp>>(method(channel::vpn::kPickAppFromDisk), {}, Policy::missing, std::nullopt,
                                           pickedApp);
}

QCoro::Task<std::optional<QString>> VpnPlatformChannel::getAppIcon(QString packageName) {
  return call<std::optional<QString>>(method(channel::vpn::kGetAppIcon), {{QStringLiteral("packageName"), packageName}},
                                      Policy::missing, std::nullopt, textUnchanged);
}

QCoro::Task<QString> VpnPlatformChannel::applyUpdate(QString path, QString sha) {
  return call<QString>(method(channel::vpn::kApplyUpdate),
                       {{QStringLiteral("path"), path}, {QStringLiteral("sha"), sha}}, Policy::any,
                       QStringLiteral("error"), updateAnswer);
}

QCoro::Task<void> VpnPlatformChannel::scheduleAutoUpdate(bool enabled) {
  return callVoid(method(channel::vpn::kScheduleAutoUpdate), {{QStringLiteral("enabled"), enabled}}, Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::setBetaChannel(bool beta) {
  return callVoid(method(channel::vpn::kSetBetaChannel), {{QStringLiteral("beta"), beta}}, Policy::any);
}

QCoro::Task<QStringList> VpnPlatformChannel::getLogs() {
  return call<QStringList>(method(channel::vpn::kGetLogs), {}, Policy::missing, {}, logLines);
}

QCoro::Task<void> VpnPlatformChannel::clearLogs() {
  return callVoid(method(channel::vpn::kClearLogs), {}, Policy::missing);
}

QCoro::Task<bool> VpnPlatformChannel::startMockLocation(double lat, double lng, QString name) {
  return call<bool>(method(channel::vpn::kStartMockLocation),
                    {{QStringLiteral("lat"), lat}, {QStringLiteral("lng"), lng}, {QStringLiteral("name"), name}},
                    Policy::any, false, boolNoneFalse);
}

QCoro::Task<void> VpnPlatformChannel::stopMockLocation() {
  return callVoid(method(channel::vpn::kStopMockLocation), {}, Policy::any);
}

QCoro::Task<bool> VpnPlatformChannel::isMockRunning() {
  return call<bool>(method(channel::vpn::kIsMockRunning), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<bool> VpnPlatformChannel::isMockLocationAvailable() {
  return call<bool>(method(channel::vpn::kIsMockLocationAvailable), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<void> VpnPlatformChannel::openDevSettings() {
  return callVoid(method(channel::vpn::kOpenDevSettings), {}, Policy::any);
}

QCoro::Task<void> VpnPlatformChannel::openUrl(QString url) {
  return callVoid(method(channel::vpn::kOpenUrl), {{QStringLiteral("url"), url}}, Policy::any);
}

// ---- Status stream ----

namespace {

struct StatusListener {
  bool cancelled = false;
  bool eventSeen = false;
  std::function<void(VpnState)> deliver;
  Subscription events;
};

QCoro::Task<void> initialStatus(VpnPlatformChannel& channel, std::weak_ptr<StatusListener> weak) {
  const VpnState state = co_await channel.getStatus();
  auto listener = weak.lock();
  if (listener && !listener->cancelled && !listener->eventSeen) listener->deliver(state);
}

}  // namespace

Subscription VpnPlatformChannel::statusStream(std::function<void(VpnState)> onState) {
  auto listener = std::make_shared<StatusListener>();
  listener->deliver = std::move(onState);
  std::weak_ptr<StatusListener> weak = listener;
  listener->events = statusEvents_.listen(
      [weak](const QVariant& event) {
        auto l = weak.lock();
        if (!l || l->cancelled) return;
        l->eventSeen = true;
        l->deliver(vpnStateFromWord(isText(event) ? event.toString() : QString()));
      },
      [](const HostOutcome&) {}, [] {});
  runDetached(initialStatus(*this, weak), "initial VPN status query", errors_);
  return Subscription([listener] {
    listener->cancelled = true;
    listener->events.reset();
  });
}

}  // namespace ql
