/*
 * Offers the operations of the "quilvpn/vpn" channel as typed coroutines and turns the status
 * event channel into a stream of VpnState. A typical operation builds its arguments from a
 * declared struct and hands `HostFace::call` the method name, a failure policy, a neutral value
 * and a decoder. `call` sends the request, sorts the outcome by policy and runs the decoder, which
 * throws HostResultError on an unexpected type. The status stream combines one `getStatus` query
 * with the events and lets an event override the query's answer.
 */
#include "app/core/host/vpn_platform_channel.h"

#include "app/core/host/messenger_host.h"
#include "app/core/state/detached.h"
#include "common/vpn_channel_methods.h"

#include <exception>
#include <utility>

namespace ql {

namespace {

using Policy = HostCallPolicy;

// A method name of "quilvpn/vpn" as the channel seam takes it.
QString method(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

// The exception counts as a local error in `HostFace::call`: Policy::any replaces it with the
// neutral value, the other policies let it through.
[[noreturn]] void wrongType(const char* what) { throw HostResultError(std::string("host answer: ") + what); }

QVariantMap mapOf(const QVariant& v) {
  if (!isMap(v)) wrongType("not a map");
  return v.toMap();
}

// None selects `ifNone`, but a value of another type throws: the integer 1 is not taken for true.
bool boolOr(const QVariant& v, bool ifNone) {
  if (isNone(v)) return ifNone;
  if (!isBool(v)) wrongType("not a bool");
  return v.toBool();
}

// Keeps none and the empty text apart; the decoders built on it decide whether the two mean the
// same.
std::optional<QString> optionalText(const QVariant& v) {
  if (isNone(v)) return std::nullopt;
  if (!isText(v)) wrongType("not a text");
  return v.toString();
}

// ---- Decoders, one per answer shape ----

bool boolNoneFalse(const QVariant& v) { return boolOr(v, false); }
bool boolNoneTrue(const QVariant& v) { return boolOr(v, true); }

// None is read as "disconnected"; any other text is left to `vpnStateFromWord`.
VpnState stateWord(const QVariant& v) {
  return vpnStateFromWord(optionalText(v).value_or(QStringLiteral("disconnected")));
}

// None parses like "0": disabled, with the owner slot left at its default.
BootVpnProfile bootText(const QVariant& v) {
  return BootVpnProfile::parse(optionalText(v).value_or(QStringLiteral("0")));
}

// Both none and "" give nullopt, but a text of blanks is kept, unlike in `textTrimmed`.
std::optional<QString> textEmptyIsNone(const QVariant& v) {
  auto t = optionalText(v);
  if (t && t->isEmpty()) return std::nullopt;
  return t;
}

// An empty text stays an empty text, so the caller can still tell it from none.
std::optional<QString> textUnchanged(const QVariant& v) { return optionalText(v); }

// " a " gives "a", while a text of blanks only gives nullopt.
std::optional<QString> textTrimmed(const QVariant& v) {
  auto t = optionalText(v);
  if (!t) return std::nullopt;
  QString s = t->trimmed();
  if (s.isEmpty()) return std::nullopt;
  return s;
}

// A missing key reads as an invalid QVariant, hence as none, and gets false or an empty text. A
// key that is present with a wrong type throws and loses the entire answer.
OemInfo oemMap(const QVariant& v) {
  OemInfo info;
  if (isNone(v)) return info;
  const QVariantMap m = mapOf(v);
  info.aggressive = boolOr(m.value(QStringLiteral("aggressive")), false);
  info.isMiui = boolOr(m.value(QStringLiteral("isMiui")), false);
  info.manufacturer = optionalText(m.value(QStringLiteral("manufacturer"))).value_or(QString());
  return info;
}

// None is not accepted at the top level, unlike in `oemMap`, and throws as "not a map".
// `appVersion` calls with Policy::any, so its caller then gets an empty AppVersionInfo.
AppVersionInfo versionMap(const QVariant& v) {
  const QVariantMap m = mapOf(v);
  AppVersionInfo info;
  const QVariant code = m.value(QStringLiteral("versionCode"));
  if (!isNone(code)) {
    if (!isNumber(code)) wrongType("\"versionCode\" is not a number");
    // An integer is read directly, as a detour through double would lose digits above 2^53. A
    // double loses its fraction: 12.9 gives 12.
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
      // One element of another type fails the entire answer, including the folder flag already
      // read.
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
  // Converts where `optionalText` would refuse: the integer 42 becomes "42" and none becomes an
  // empty text.
  if (isNone(v)) return QString();
  if (isBool(v)) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return v.toString();
}

std::map<QString, QString> keyMap(const QVariant& v) {
  std::map<QString, QString> keys;
  if (isNone(v)) return keys;
  const QVariantMap m = mapOf(v);
  // A key whose value is null stays in the map with an empty text, so finding a key does not prove
  // that it has a value.
  for (auto it = m.begin(); it != m.end(); ++it) keys[it.key()] = textForm(it.value());
  return keys;
}

std::vector<InstalledApp> appList(const QVariant& v) {
  std::vector<InstalledApp> apps;
  if (isNone(v)) return apps;
  if (!isList(v)) wrongType("not a list");
  // `fromMap` throws on a malformed record, so one bad entry fails the list instead of being
  // skipped.
  for (const QVariant& e : v.toList()) apps.push_back(InstalledApp::fromMap(e));
  return apps;
}

std::optional<InstalledApp> pickedApp(const QVariant& v) {
  // None is a regular answer here and gives nullopt; anything else must be a complete program
  // record.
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

// Never looks at the answer, so an operation without a result cannot fail on the type of what the
// host returned.
bool ignored(const QVariant&) { return true; }

// An already finished task, for operations that decide not to contact the host. The functions
// using it are not coroutines themselves and need a task to return.
QCoro::Task<void> nothing() { co_return; }

// Arguments shared by the three on/off settings `setLaunchOnBoot`, `setLaunchMinimized` and
// `setShowNotification`.
QVariantMap valueArg(bool value) { return hostArguments(channel::ValueArgs{value}.toChannel()); }

std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

// The first line is the switch and the second the owner slot: "1\nabc" gives enabled with slot
// "abc", and "1" gives enabled with the default slot. A first line other than exactly "1" means
// disabled, yet a slot after it is still read. Further lines are ignored.
BootVpnProfile BootVpnProfile::parse(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('\n'));
  BootVpnProfile profile;
  profile.enabled = parts.value(0) == QLatin1String("1");
  if (parts.size() >= 2 && !parts[1].isEmpty()) profile.ownerSlot = parts[1];
  return profile;
}

VpnFace::VpnFace(HostChannel& methods, HostEventChannel& statusEvents, std::weak_ptr<ErrorLog> errors)
    : HostFace(methods), statusEvents_(statusEvents), errors_(std::move(errors)) {}

// The faces all get the same method channel. Both channel types are abstract and held by
// reference, so the objects behind them must outlive this one.
VpnPlatformChannel::VpnPlatformChannel(HostChannel& methods, HostEventChannel& statusEvents,
                                       std::weak_ptr<ErrorLog> errors)
    : VpnFace(methods, statusEvents, std::move(errors)),
      TrayFace(methods),
      OwnServersFace(methods),
      DeviceFace(methods),
      UpdateFace(methods),
      MockLocationFace(methods) {}

// Runs one host call and sorts its end by policy. `pass` hands every failure to the caller, and
// `missing` answers `neutral` when the host lacks the method. `missingOrPlatform` does so for a
// platform error too, and `any` also for a channel failure or an undecodable answer. On a platform
// error, for example, `getStatus` (missing) throws PlatformError while `isTv` (missingOrPlatform)
// returns false.
template <typename T>
QCoro::Task<T> HostFace::call(QString method, QVariantMap args, Policy policy, T neutral, Decode<T> decode) {
  std::optional<HostOutcome> outcome;
  std::exception_ptr channelFailure;
  try {
    // `method` is copied rather than moved, because NotImplementedError names it further down.
    outcome.emplace(co_await methods_.invoke(method, std::move(args)));
  } catch (...) {
    // The channel machinery itself failed: treated like a local error.
    channelFailure = std::current_exception();
  }
  if (channelFailure) {
    // The two middle policies cover only what the host itself reports, so a failure of the channel
    // passes through them.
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
  // Remains empty only when the decoder threw under Policy::any, and the neutral value is then
  // returned. A decoded false or empty list is still a real answer and is returned as such.
  std::optional<T> decoded;
  try {
    decoded.emplace(decode(outcome->value));
  } catch (...) {
    if (policy != Policy::any) throw;
  }
  if (!decoded) co_return neutral;
  co_return std::move(*decoded);
}

QCoro::Task<void> HostFace::callVoid(QString method, QVariantMap args, Policy policy) {
  // The bool exists only to reuse `call` and is discarded; what counts is whether the await
  // throws.
  co_await call<bool>(std::move(method), std::move(args), policy, true, ignored);
}

// ---- VPN control, boot profile, diagnostics ----

QCoro::Task<bool> VpnFace::prepare() {
  // Under `pass` the neutral value is never reached, so false means that the host answered false
  // or none, not that the call failed.
  return call<bool>(method(channel::vpn::kPrepare), {}, Policy::pass, false, boolNoneFalse);
}

QCoro::Task<void> VpnFace::startVpn(StartVpnRequest r) {
  return callVoid(method(channel::vpn::kStartVpn), hostArguments(r.toChannel()), Policy::pass);
}

QCoro::Task<void> VpnFace::stopVpn() { return callVoid(method(channel::vpn::kStopVpn), {}, Policy::pass); }

QCoro::Task<VpnState> VpnFace::getStatus() {
  // A host without this method counts as disconnected, but a platform error or an answer that is
  // not a text still throws.
  return call<VpnState>(method(channel::vpn::kGetStatus), {}, Policy::missing, VpnState::disconnected, stateWord);
}

QCoro::Task<BootVpnProfile> VpnFace::getBootVpn() {
  return call<BootVpnProfile>(method(channel::vpn::kGetBootVpn), {}, Policy::missing, BootVpnProfile{}, bootText);
}

QCoro::Task<void> VpnFace::setBootVpn(bool enabled) {
  return callVoid(method(channel::vpn::kSetBootVpn), hostArguments(channel::BootVpnArgs{enabled}.toChannel()),
                  Policy::pass);
}

QCoro::Task<bool> VpnFace::isUserStopped() {
  // Each kind of failure reads as false, so a true here always comes from the host.
  return call<bool>(method(channel::vpn::kIsUserStopped), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<std::optional<QString>> VpnFace::getNetworkKey() {
  return call<std::optional<QString>>(method(channel::vpn::kGetNetworkKey), {}, Policy::missingOrPlatform, std::nullopt,
                                      textEmptyIsNone);
}

QCoro::Task<void> VpnFace::appLog(QString tag, QString msg) {
  // A log line that cannot be delivered is dropped without telling the caller.
  return callVoid(method(channel::vpn::kAppLog), hostArguments(channel::AppLogArgs{utf8(tag), utf8(msg)}.toChannel()),
                  Policy::any);
}

// A fixed answer; the host is not asked.
QCoro::Task<bool> VpnFace::headlessEngineAlive() { co_return false; }

// ---- Device information and system settings ----

QCoro::Task<std::optional<QString>> DeviceFace::deviceFingerprint() {
  return call<std::optional<QString>>(method(channel::vpn::kDeviceFingerprint), {}, Policy::missingOrPlatform,
                                      std::nullopt, textUnchanged);
}

QCoro::Task<std::optional<QString>> DeviceFace::getSystemUserName() {
  return call<std::optional<QString>>(method(channel::vpn::kGetSystemUserName), {}, Policy::any, std::nullopt,
                                      textTrimmed);
}

QCoro::Task<std::optional<QString>> DeviceFace::getGoogleAccount() {
  return call<std::optional<QString>>(method(channel::vpn::kGetGoogleAccount), {}, Policy::any, std::nullopt,
                                      textTrimmed);
}

QCoro::Task<bool> DeviceFace::isTv() {
  return call<bool>(method(channel::vpn::kIsTv), {}, Policy::missingOrPlatform, false, boolNoneFalse);
}

QCoro::Task<OemInfo> DeviceFace::oemInfo() {
  return call<OemInfo>(method(channel::vpn::kGetOemInfo), {}, Policy::any, OemInfo{}, oemMap);
}

QCoro::Task<AppVersionInfo> DeviceFace::appVersion() {
  return call<AppVersionInfo>(method(channel::vpn::kAppVersion), {}, Policy::any, AppVersionInfo{}, versionMap);
}

QCoro::Task<bool> DeviceFace::isIgnoringBatteryOptimizations() {
  // Both the neutral value and the reading of none are true, the reverse of the other yes/no
  // queries here. A host that cannot answer is thus taken to ignore the optimizations already, and
  // a caller acting on false does nothing.
  return call<bool>(method(channel::vpn::kIsIgnoringBatteryOptimizations), {}, Policy::any, true, boolNoneTrue);
}

QCoro::Task<void> DeviceFace::requestIgnoreBatteryOptimizations() {
  return callVoid(method(channel::vpn::kRequestIgnoreBatteryOptimizations), {}, Policy::any);
}

QCoro::Task<void> DeviceFace::openAppDetailsSettings() {
  return callVoid(method(channel::vpn::kOpenAppDetailsSettings), {}, Policy::any);
}

QCoro::Task<void> DeviceFace::openAutostartSettings() {
  return callVoid(method(channel::vpn::kOpenAutostartSettings), {}, Policy::any);
}

// ---- Main window and start-up ----

QCoro::Task<void> DeviceFace::moveToBackground() {
  return callVoid(method(channel::vpn::kMoveToBackground), {}, Policy::missing);
}

QCoro::Task<void> DeviceFace::returnToPreviousApp() {
  const QString name = method(channel::vpn::kMoveTaskToBack);
  // Calls the channel directly, as `callVoid` would not reveal which outcome occurred, and only a
  // missing method may lead to the fallback. An exception from the channel itself still reaches
  // the caller.
  const HostOutcome outcome = co_await methods_.invoke(name, {});
  // A platform error is ignored; the result is not read, so no local error
  // can arise from it.
  if (outcome.kind == HostOutcome::Kind::notImplemented) co_await moveToBackground();
}

QCoro::Task<void> DeviceFace::setLaunchOnBoot(bool value) {
  return callVoid(method(channel::vpn::kSetLaunchOnBoot), valueArg(value), Policy::any);
}

QCoro::Task<void> DeviceFace::setLaunchMinimized(bool value) {
  return callVoid(method(channel::vpn::kSetLaunchMinimized), valueArg(value), Policy::any);
}

QCoro::Task<void> DeviceFace::setShowNotification(bool value) {
  return callVoid(method(channel::vpn::kSetShowNotification), valueArg(value), Policy::any);
}

QCoro::Task<void> DeviceFace::showNativeToast(QString message) {
  if (message.isEmpty()) return nothing();
  // Under this policy a failure of the channel still reaches the caller, whereas
  // `notifySystemMessage` drops that as well.
  return callVoid(method(channel::vpn::kShowToast), hostArguments(channel::ToastArgs{utf8(message)}.toChannel()),
                  Policy::missingOrPlatform);
}

QCoro::Task<void> DeviceFace::notifySystemMessage(QString text) {
  if (text.isEmpty()) return nothing();
  return callVoid(method(channel::vpn::kNotifySystemMessage),
                  hostArguments(channel::SystemMessageArgs{utf8(text)}.toChannel()), Policy::any);
}

// ---- Tray, floating buttons, overlay actions ----

QCoro::Task<void> TrayFace::setTraySlots(QVariantList traySlots, std::int64_t accounts, QVariantMap strings) {
  channel::TraySlotsArgs a;
  // A QVariantList always converts to a ChannelList, even when empty, so `std::get` finds the type
  // it asks for. An element without a channel form throws here, before `call` runs, so the policy
  // does not hide it.
  a.slotList = std::get<channel::ChannelList>(toChannelValue(QVariant(traySlots)));
  a.accounts = accounts;
  // With no strings the optional field stays unset instead of holding an empty map.
  if (!strings.isEmpty()) {
    a.strings.emplace();
    for (auto it = strings.begin(); it != strings.end(); ++it)
      (*a.strings)[utf8(it.key())] = utf8(it.value().toString());
  }
  // A coroutine, so a value without a channel form fails the awaited task
  // rather than the caller's expression.
  co_await callVoid(method(channel::vpn::kSetTraySlots), hostArguments(a.toChannel()), Policy::missing);
}

QCoro::Task<void> TrayFace::setOverlay(OverlayKind kind, OverlayRequest r) {
  // `hinted` tells whether the method's arguments carry a hint. For the two kinds marked false the
  // field stays unset and `r.hint` is ignored; for the others it is sent even when empty.
  struct Family {
    std::string_view method;
    bool hinted;
  };
  static const std::map<OverlayKind, Family> families = {
      {OverlayKind::floating, {channel::vpn::kSetFloatingOverlay, false}},
      {OverlayKind::folderLauncher, {channel::vpn::kSetFolderLauncherOverlay, false}},
      {OverlayKind::screenshot, {channel::vpn::kSetScreenshotOverlay, true}},
      {OverlayKind::photo, {channel::vpn::kSetPhotoOverlay, true}},
      {OverlayKind::notes, {channel::vpn::kSetNotesOverlay, true}},
      {OverlayKind::voice, {channel::vpn::kSetVoiceOverlay, true}},
      {OverlayKind::textNote, {channel::vpn::kSetTextNoteOverlay, true}},
  };
  // `at` throws std::out_of_range for a kind without a row, so a new OverlayKind needs an entry in
  // the table above.
  const Family& family = families.at(kind);
  channel::OverlayArgs a;
  a.enabled = r.enabled;
  a.targets = std::get<channel::ChannelList>(toChannelValue(QVariant(r.targets)));
  a.accounts = r.accounts;
  if (family.hinted) a.hint = utf8(r.hint);
  co_await callVoid(method(family.method), hostArguments(a.toChannel()), Policy::missing);
}

QCoro::Task<void> TrayFace::refreshRemoteFloatingOverlay() {
  return callVoid(method(channel::vpn::kRefreshRemoteFloatingOverlay), {}, Policy::missing);
}

QCoro::Task<void> TrayFace::setVoiceRecording(QString clientId, bool recording) {
  return callVoid(method(channel::vpn::kSetVoiceRecording),
                  hostArguments(channel::VoiceRecordingArgs{utf8(clientId), recording}.toChannel()), Policy::missing);
}

QCoro::Task<std::optional<QString>> TrayFace::consumePendingOverlayAction() {
  // An empty action text is reported as none, so a caller that gets a value has a non-empty one.
  return call<std::optional<QString>>(method(channel::vpn::kConsumePendingOverlayAction), {}, Policy::missingOrPlatform,
                                      std::nullopt, textEmptyIsNone);
}

QCoro::Task<bool> TrayFace::consumeOverlayOpenedApp() {
  return call<bool>(method(channel::vpn::kConsumeOverlayOpenedApp), {}, Policy::missingOrPlatform, false,
                    boolNoneFalse);
}

QCoro::Task<PendingSharedItems> TrayFace::consumePendingSharedItems() {
  // An empty PendingSharedItems stands for none, a missing method or a platform error alike. A
  // wrongly typed field throws instead.
  return call<PendingSharedItems>(method(channel::vpn::kConsumePendingSharedItems), {}, Policy::missingOrPlatform,
                                  PendingSharedItems{}, sharedItemsMap);
}

// ---- Self-hosted servers ----

QCoro::Task<void> OwnServersFace::startSelfServer(QString config, std::int64_t port) {
  // Starting passes every failure on, while `stopSelfServer` treats a host without the method as
  // done. The Wg pair below follows the same split.
  return callVoid(method(channel::vpn::kStartSelfServer),
                  hostArguments(channel::SelfServerArgs{utf8(config), port}.toChannel()), Policy::pass);
}

QCoro::Task<void> OwnServersFace::stopSelfServer() {
  return callVoid(method(channel::vpn::kStopSelfServer), {}, Policy::missing);
}

QCoro::Task<QString> OwnServersFace::selfServerStatus() {
  // "stopped" is also the answer for none, a missing method and a platform error, so it does not
  // prove that the host knows the server.
  return call<QString>(method(channel::vpn::kSelfServerStatus), {}, Policy::missingOrPlatform,
                       QStringLiteral("stopped"), serverStatus);
}

QCoro::Task<std::map<QString, QString>> OwnServersFace::selfServerGenKeys() {
  // The map is empty when the host lacks the method, reports an error or answers none, so a caller
  // has to check for a key before using it.
  return call<std::map<QString, QString>>(method(channel::vpn::kSelfServerGenKeys), {}, Policy::missingOrPlatform, {},
                                          keyMap);
}

QCoro::Task<void> OwnServersFace::startSelfServerWg(QString config, std::int64_t port, QString lan, QString wgnet,
                                                    bool allowLan) {
  return callVoid(
      method(channel::vpn::kStartSelfServerWg),
      hostArguments(channel::WgServerArgs{utf8(config), port, utf8(lan), utf8(wgnet), allowLan}.toChannel()),
      Policy::pass);
}

QCoro::Task<void> OwnServersFace::stopSelfServerWg() {
  return callVoid(method(channel::vpn::kStopSelfServerWg), {}, Policy::missing);
}

QCoro::Task<QString> OwnServersFace::selfServerWgStatus() {
  return call<QString>(method(channel::vpn::kSelfServerWgStatus), {}, Policy::missingOrPlatform,
                       QStringLiteral("stopped"), serverStatus);
}

QCoro::Task<std::map<QString, QString>> OwnServersFace::selfServerWgGenKeys() {
  return call<std::map<QString, QString>>(method(channel::vpn::kSelfServerWgGenKeys), {}, Policy::missingOrPlatform, {},
                                          keyMap);
}

// ---- Programs, updates, logs, mock location ----

QCoro::Task<std::vector<InstalledApp>> DeviceFace::getInstalledApps(bool includeSystem) {
  // An empty list can mean that the host has no such method; a malformed record throws
  // HostResultError.
  return call<std::vector<InstalledApp>>(method(channel::vpn::kGetInstalledApps),
                                         hostArguments(channel::InstalledAppsArgs{includeSystem}.toChannel()),
                                         Policy::missing, {}, appList);
}

QCoro::Task<std::optional<InstalledApp>> DeviceFace::pickAppFromDisk() {
  // nullopt covers both an answer of none and a host without the method.
  return call<std::optional<InstalledApp>>(method(channel::vpn::kPickAppFromDisk), {}, Policy::missing, std::nullopt,
                                           pickedApp);
}

QCoro::Task<std::optional<QString>> DeviceFace::getAppIcon(QString packageName) {
  return call<std::optional<QString>>(method(channel::vpn::kGetAppIcon),
                                      hostArguments(channel::AppIconArgs{utf8(packageName)}.toChannel()),
                                      Policy::missing, std::nullopt, textUnchanged);
}

QCoro::Task<QString> UpdateFace::applyUpdate(QString path, QString sha) {
  // A missing method, a platform error, a channel failure, a wrongly typed answer and none all
  // come back as the text "error", so the caller has a single word to test.
  return call<QString>(method(channel::vpn::kApplyUpdate),
                       hostArguments(channel::ApplyUpdateArgs{utf8(path), utf8(sha)}.toChannel()), Policy::any,
                       QStringLiteral("error"), updateAnswer);
}

QCoro::Task<void> UpdateFace::scheduleAutoUpdate(bool enabled) {
  return callVoid(method(channel::vpn::kScheduleAutoUpdate),
                  hostArguments(channel::ScheduleAutoUpdateArgs{enabled}.toChannel()), Policy::any);
}

QCoro::Task<void> UpdateFace::setBetaChannel(bool beta) {
  return callVoid(method(channel::vpn::kSetBetaChannel), hostArguments(channel::BetaChannelArgs{beta}.toChannel()),
                  Policy::any);
}

QCoro::Task<QStringList> VpnFace::getLogs() {
  return call<QStringList>(method(channel::vpn::kGetLogs), {}, Policy::missing, {}, logLines);
}

QCoro::Task<void> VpnFace::clearLogs() { return callVoid(method(channel::vpn::kClearLogs), {}, Policy::missing); }

QCoro::Task<bool> MockLocationFace::startMockLocation(double lat, double lng, QString name) {
  // False covers a refusal by the host as well as every failure of the call.
  return call<bool>(method(channel::vpn::kStartMockLocation),
                    hostArguments(channel::MockLocationArgs{lat, lng, utf8(name)}.toChannel()), Policy::any, false,
                    boolNoneFalse);
}

QCoro::Task<void> MockLocationFace::stopMockLocation() {
  return callVoid(method(channel::vpn::kStopMockLocation), {}, Policy::any);
}

QCoro::Task<bool> MockLocationFace::isMockRunning() {
  return call<bool>(method(channel::vpn::kIsMockRunning), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<bool> MockLocationFace::isMockLocationAvailable() {
  return call<bool>(method(channel::vpn::kIsMockLocationAvailable), {}, Policy::any, false, boolNoneFalse);
}

QCoro::Task<void> MockLocationFace::openDevSettings() {
  return callVoid(method(channel::vpn::kOpenDevSettings), {}, Policy::any);
}

QCoro::Task<void> DeviceFace::openUrl(QString url) {
  // Failures are dropped, so a finished task does not tell whether the address was opened.
  return callVoid(method(channel::vpn::kOpenUrl), hostArguments(channel::OpenUrlArgs{utf8(url)}.toChannel()),
                  Policy::any);
}

// ---- Status stream ----

namespace {

// State shared by the event callback, the initial query and the returned Subscription. Only the
// Subscription's closure owns it; the other two hold weak pointers and find nothing once it is
// gone.
struct StatusListener {
  // Stops a delivery that is already on its way when the subscription ends.
  bool cancelled = false;
  // Once set, the answer of the initial query counts as outdated.
  bool eventSeen = false;
  std::function<void(VpnState)> deliver;
  Subscription events;
};

QCoro::Task<void> initialStatus(VpnFace& channel, std::weak_ptr<StatusListener> weak) {
  const VpnState state = co_await channel.getStatus();
  auto listener = weak.lock();
  // Checked after the await, because the subscription may have ended or an event arrived in the
  // meantime. If the query was sent, an event then delivered a newer state and the query's answer
  // came last, delivering it would set the caller back to the older state.
  if (listener && !listener->cancelled && !listener->eventSeen) listener->deliver(state);
}

}  // namespace

Subscription VpnFace::statusStream(std::function<void(VpnState)> onState) {
  auto listener = std::make_shared<StatusListener>();
  listener->deliver = std::move(onState);
  // The listener owns `events`, whose callback refers back to the listener; a strong pointer there
  // would form a cycle that keeps both alive.
  std::weak_ptr<StatusListener> weak = listener;
  // Listening begins before the query is sent, so a change between the two steps is not missed,
  // and an event delivered during `listen` already outranks the query.
  listener->events = statusEvents_.listen(
      [weak](const QVariant& event) {
        auto l = weak.lock();
        if (!l || l->cancelled) return;
        l->eventSeen = true;
        // An event that is not a text is passed on as an empty word, where `stateWord` would
        // throw: no caller awaits this callback.
        l->deliver(vpnStateFromWord(isText(event) ? event.toString() : QString()));
      },
      [](const HostOutcome&) {}, [] {});
  // Runs on its own, so the Subscription is returned without waiting for the host's answer.
  runDetached(initialStatus(*this, weak), "initial VPN status query", errors_);
  return Subscription([listener] {
    // Set before the events are released, so a callback running during the release delivers
    // nothing more.
    listener->cancelled = true;
    listener->events.reset();
  });
}

}  // namespace ql
