// Every wrapper operation against every way a host call can end: an answer,
// "not implemented", a host error, and an answer of the wrong type. The
// expected outcome of each cell is derived from the operation's policy, so
// the table below lists each operation once.
#include "app/core/host/vpn_platform_channel.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ql {
namespace {

using Policy = VpnPlatformChannel::Policy;

// The show overloads turn each result type into text, so that one table column can hold the
// expected value of any operation. The quotes keep an empty text, '', apart from no value, none.
QString show(const std::optional<QString>& t) { return t ? QStringLiteral("'%1'").arg(*t) : QStringLiteral("none"); }
QString show(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString show(VpnState s) { return QString::fromLatin1(vpnStateName(s).data()); }
// Nested parts go through their own overloads, so an enabled profile owned by slot-9 reads
// true/'slot-9' and the neutral profile reads false/none.
QString show(const BootVpnProfile& p) { return show(p.enabled) + "/" + show(p.ownerSlot); }
QString show(const AppVersionInfo& v) { return QString::number(v.code) + "/" + v.name; }
QString show(const OemInfo& o) { return show(o.aggressive) + "/" + show(o.isMiui) + "/" + o.manufacturer; }
// The parts keep fixed places even when empty, so the neutral value reads false// and a text that
// ended up among the files would show.
QString show(const PendingSharedItems& p) { return show(p.chooseFolder) + "/" + p.files.join(",") + "/" + p.text; }
QString show(const QString& s) { return "'" + s + "'"; }
QString show(const QStringList& l) { return "[" + l.join(",") + "]"; }
// std::map iterates in key order, so the text does not depend on the order in which the host
// listed its keys.
QString show(const std::map<QString, QString>& m) {
  QStringList parts;
  for (const auto& [k, v] : m) parts << k + "=" + v;
  return "{" + parts.join(",") + "}";
}
QString show(const InstalledApp& a) { return a.packageName + "|" + a.appName + "|" + QString::number(a.uid); }
QString show(const std::optional<InstalledApp>& a) { return a ? show(*a) : QStringLiteral("none"); }
// Keeps the order of the list, so a reordered answer would fail the comparison.
QString show(const std::vector<InstalledApp>& l) {
  QStringList parts;
  for (const auto& a : l) parts << show(a);
  return "[" + parts.join(",") + "]";
}

// Awaits a typed operation and renders its result; T selects the show overload at compile time.
// The task is taken by value so that it lives in this coroutine's frame until it finishes. An
// exception from the operation passes through the co_await and reaches actual() unchanged.
template <typename T>
QCoro::Task<QString> shown(QCoro::Task<T> task) {
  co_return show(co_await std::move(task));
}
// The counterpart for operations without a result. Reaching the end without an exception is all
// there is to compare, and "done" stands for that.
QCoro::Task<QString> done(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return QStringLiteral("done");
}

// One row of the table, from which up to four cells are derived. The row holds the facts about an
// operation; what each ending must lead to is worked out by expected() from the policy.
struct Op {
  // Used in the failure trace. It can differ from the host's method: oemInfo calls getOemInfo, and
  // showNativeToast calls showToast.
  const char* name;
  QString method;
  // Decides which failures turn into the neutral value. pass hands all of them on, missing absorbs
  // "not implemented", missingOrPlatform absorbs host errors too, and any also absorbs an answer
  // of the wrong type.
  Policy policy;
  // Takes the channel as a parameter because each cell runs the row against a new one.
  std::function<QCoro::Task<QString>(VpnPlatformChannel&)> call;
  // Compared as a whole map, so a surplus key fails the cell just as a missing one does.
  QVariantMap args;                     // what the host must receive
  QVariant answer;                      // a well-formed answer
  QString decoded;                      // what the operation makes of it
  // Left empty in the pass rows, where expected() does not read it.
  QString neutral;                      // its neutral value ("done" for no result)
  // Without a value the wrong-type cell is skipped. Operations that return nothing leave it unset.
  std::optional<QVariant> wrongAnswer;  // an answer of the wrong type, when the result is read
};

// Builds argument maps and map answers from a braced list. A repeated key would keep its last
// value, since insert overwrites.
QVariantMap m(std::initializer_list<std::pair<const char*, QVariant>> l) {
  QVariantMap out;
  for (auto& [k, v] : l) out.insert(QString::fromLatin1(k), v);
  return out;
}
// Fixes the stored type as qint64, which a bare integer literal would not do.
QVariant i64(qint64 v) { return QVariant::fromValue<qint64>(v); }
// A successful call that carries no value. This is a different ending from "not implemented", and
// some operations decode it: selfServerWgStatus turns it into 'stopped'.
QVariant none() { return QVariant(); }
// A complete app record as the host would send it, including the isSystem flag, which the rendered
// text does not show.
QVariantMap app(const char* pkg, const char* name, qint64 uid) {
  return m({{"packageName", pkg}, {"appName", name}, {"uid", i64(uid)}, {"isSystem", false}});
}

// Builds the whole table. To add an operation, add a row with its policy; its cells then follow
// without further test code. An operation that makes no host call, or more than one, does not fit
// here, because the test insists on exactly one.
std::vector<Op> operations() {
  // A wrong type for the operations that expect a text or a flag.
  const QVariant number = i64(5);
  // Used both as the input and as the expected argument of the floating overlay, so the two cannot
  // drift apart.
  const QVariantList overlayTargets{m({{"n", i64(1)}, {"clientId", "c1"}, {"owner", true}})};
  // Where answer and decoded text differ, the row also pins a conversion. The version code 2.9 is
  // cut to 2, the user name "  anna " is trimmed to 'anna', the number 2 among the log lines
  // becomes text, and a null publicKey becomes an empty one. An empty icon answer stays '',
  // distinct from the neutral none. A wrong answer may also be broken further inside: the app list
  // is a proper list whose record lacks its uid.
  std::vector<Op> ops = {
      {"prepare", "prepare", Policy::pass, [](auto& c) { return shown(c.prepare()); }, {}, true, "true", "", number},
      {"startVpn", "startVpn", Policy::pass,
       [](auto& c) {
         // The last field is an empty text, and it is still sent, as homeLanProbe with the value
         // "".
         return done(c.startVpn({"{cfg}", "exclude", {"a.exe", "b.exe"}, {"1.1.1.1"}, "singbox", "slot-1", ""}));
       },
       m({{"config", "{cfg}"},
          {"splitMode", "exclude"},
          {"splitPackages", QStringList{"a.exe", "b.exe"}},
          {"dnsServers", QStringList{"1.1.1.1"}},
          {"engine", "singbox"},
          {"ownerSlot", "slot-1"},
          {"homeLanProbe", ""}}),
       none(), "done", "", std::nullopt},
      {"stopVpn",
       "stopVpn",
       Policy::pass,
       [](auto& c) { return done(c.stopVpn()); },
       {},
       none(),
       "done",
       "",
       std::nullopt},
      {"getStatus",
       "getStatus",
       Policy::missing,
       [](auto& c) { return shown(c.getStatus()); },
       {},
       "connected",
       "connected",
       "disconnected",
       number},
      {"getBootVpn",
       "getBootVpn",
       Policy::missing,
       [](auto& c) { return shown(c.getBootVpn()); },
       {},
       "1\nslot-9",
       "true/'slot-9'",
       "false/none",
       number},
      {"setBootVpn", "setBootVpn", Policy::pass, [](auto& c) { return done(c.setBootVpn(true)); },
       m({{"enabled", true}}), none(), "done", "", std::nullopt},
      {"isUserStopped",
       "isUserStopped",
       Policy::any,
       [](auto& c) { return shown(c.isUserStopped()); },
       {},
       true,
       "true",
       "false",
       "yes"},
      {"getNetworkKey",
       "getNetworkKey",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.getNetworkKey()); },
       {},
       "wifi:home",
       "'wifi:home'",
       "none",
       number},
      {"appLog", "appLog", Policy::any, [](auto& c) { return done(c.appLog("vpn", "up")); },
       m({{"tag", "vpn"}, {"msg", "up"}}), none(), "done", "done", std::nullopt},
      {"deviceFingerprint",
       "deviceFingerprint",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.deviceFingerprint()); },
       {},
       "guid-1",
       "'guid-1'",
       "none",
       number},
      {"getSystemUserName",
       "getSystemUserName",
       Policy::any,
       [](auto& c) { return shown(c.getSystemUserName()); },
       {},
       "  anna ",
       "'anna'",
       "none",
       number},
      {"getGoogleAccount",
       "getGoogleAccount",
       Policy::any,
       [](auto& c) { return shown(c.getGoogleAccount()); },
       {},
       "a@b",
       "'a@b'",
       "none",
       number},
      {"isTv",
       "isTv",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.isTv()); },
       {},
       true,
       "true",
       "false",
       "no"},
      {"oemInfo",
       "getOemInfo",
       Policy::any,
       [](auto& c) { return shown(c.oemInfo()); },
       {},
       m({{"aggressive", true}, {"isMiui", false}, {"manufacturer", "Acme"}}),
       "true/false/Acme",
       "false/false/",
       m({{"aggressive", "yes"}})},
      {"appVersion",
       "appVersion",
       Policy::any,
       [](auto& c) { return shown(c.appVersion()); },
       {},
       m({{"versionName", "2.2.77"}, {"versionCode", 2.9}}),
       "2/2.2.77",
       "0/",
       "2.2.77"},
      {"isIgnoringBatteryOptimizations",
       "isIgnoringBatteryOptimizations",
       Policy::any,
       [](auto& c) { return shown(c.isIgnoringBatteryOptimizations()); },
       {},
       false,
       "false",
       "true",
       number},
      {"requestIgnoreBatteryOptimizations",
       "requestIgnoreBatteryOptimizations",
       Policy::any,
       [](auto& c) { return done(c.requestIgnoreBatteryOptimizations()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"openAppDetailsSettings",
       "openAppDetailsSettings",
       Policy::any,
       [](auto& c) { return done(c.openAppDetailsSettings()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"openAutostartSettings",
       "openAutostartSettings",
       Policy::any,
       [](auto& c) { return done(c.openAutostartSettings()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"moveToBackground",
       "moveToBackground",
       Policy::missing,
       [](auto& c) { return done(c.moveToBackground()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"setLaunchOnBoot", "setLaunchOnBoot", Policy::any, [](auto& c) { return done(c.setLaunchOnBoot(true)); },
       m({{"value", true}}), none(), "done", "done", std::nullopt},
      {"setLaunchMinimized", "setLaunchMinimized", Policy::any,
       [](auto& c) { return done(c.setLaunchMinimized(false)); }, m({{"value", false}}), none(), "done", "done",
       std::nullopt},
      {"setShowNotification", "setShowNotification", Policy::any,
       [](auto& c) { return done(c.setShowNotification(true)); }, m({{"value", true}}), none(), "done", "done",
       std::nullopt},
      {"showNativeToast", "showToast", Policy::missingOrPlatform, [](auto& c) { return done(c.showNativeToast("hi")); },
       m({{"message", "hi"}}), none(), "done", "done", std::nullopt},
      {"notifySystemMessage", "notifySystemMessage", Policy::any,
       [](auto& c) { return done(c.notifySystemMessage("note")); }, m({{"text", "note"}}), none(), "done", "done",
       std::nullopt},
      {"setTraySlots", "setTraySlots", Policy::missing,
       [](auto& c) {
         // With a label present the strings key is sent. The empty map, for which the key is left
         // out, is covered by EmptyTextsAreNotSent.
         return done(c.setTraySlots({m({{"n", i64(1)}, {"clientId", "c1"}})}, 2, {{"vpnOn", QVariant("VPN on")}}));
       },
       m({{"slots", QVariantList{m({{"n", i64(1)}, {"clientId", "c1"}})}},
          {"accounts", i64(2)},
          {"strings", m({{"vpnOn", "VPN on"}})}}),
       none(), "done", "done", std::nullopt},
      {"setFloatingOverlay", "setFloatingOverlay", Policy::missing,
       [overlayTargets](auto& c) {
         // The last field, the hint, is empty here, so the expected arguments have no hint key.
         // The targets are captured by copy because the row outlives this function. The folder
         // launcher row below passes a default setup instead: disabled, an empty target list that
         // is still sent, and an account count of 1.
         return done(c.setOverlay(OverlayKind::floating, {true, overlayTargets, 3, {}}));
       },
       m({{"enabled", true}, {"targets", overlayTargets}, {"accounts", i64(3)}}), none(), "done", "done", std::nullopt},
      {"setFolderLauncherOverlay", "setFolderLauncherOverlay", Policy::missing,
       [](auto& c) { return done(c.setOverlay(OverlayKind::folderLauncher, {})); },
       m({{"enabled", false}, {"targets", QVariantList{}}, {"accounts", i64(1)}}), none(), "done", "done",
       std::nullopt},
      {"refreshRemoteFloatingOverlay",
       "refreshRemoteFloatingOverlay",
       Policy::missing,
       [](auto& c) { return done(c.refreshRemoteFloatingOverlay()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"setVoiceRecording", "setVoiceRecording", Policy::missing,
       [](auto& c) { return done(c.setVoiceRecording("c1", true)); }, m({{"clientId", "c1"}, {"recording", true}}),
       none(), "done", "done", std::nullopt},
      {"consumePendingOverlayAction",
       "consumePendingOverlayAction",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.consumePendingOverlayAction()); },
       {},
       "toggle",
       "'toggle'",
       "none",
       number},
      {"consumeOverlayOpenedApp",
       "consumeOverlayOpenedApp",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.consumeOverlayOpenedApp()); },
       {},
       true,
       "true",
       "false",
       "x"},
      {"consumePendingSharedItems",
       "consumePendingSharedItems",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.consumePendingSharedItems()); },
       {},
       m({{"chooseFolder", true}, {"files", QVariantList{"a", "b"}}, {"text", "t"}}),
       "true/a,b/t",
       "false//",
       m({{"files", "a"}})},
      {"startSelfServer", "startSelfServer", Policy::pass, [](auto& c) { return done(c.startSelfServer("{x}", 443)); },
       m({{"config", "{x}"}, {"port", i64(443)}}), none(), "done", "", std::nullopt},
      {"stopSelfServer",
       "stopSelfServer",
       Policy::missing,
       [](auto& c) { return done(c.stopSelfServer()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"selfServerStatus",
       "selfServerStatus",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.selfServerStatus()); },
       {},
       "running",
       "'running'",
       "'stopped'",
       number},
      {"selfServerGenKeys",
       "selfServerGenKeys",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.selfServerGenKeys()); },
       {},
       m({{"privateKey", "k1"}, {"publicKey", none()}}),
       "{privateKey=k1,publicKey=}",
       "{}",
       "keys"},
      {"startSelfServerWg", "startSelfServerWg", Policy::pass,
       [](auto& c) { return done(c.startSelfServerWg("{w}", 51820, "192.168.1.0/24", "10.8.0.0/24", true)); },
       m({{"config", "{w}"},
          {"port", i64(51820)},
          {"lan", "192.168.1.0/24"},
          {"wgnet", "10.8.0.0/24"},
          {"allowLan", true}}),
       none(), "done", "", std::nullopt},
      {"stopSelfServerWg",
       "stopSelfServerWg",
       Policy::missing,
       [](auto& c) { return done(c.stopSelfServerWg()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"selfServerWgStatus",
       "selfServerWgStatus",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.selfServerWgStatus()); },
       {},
       none(),
       "'stopped'",
       "'stopped'",
       number},
      {"selfServerWgGenKeys",
       "selfServerWgGenKeys",
       Policy::missingOrPlatform,
       [](auto& c) { return shown(c.selfServerWgGenKeys()); },
       {},
       none(),
       "{}",
       "{}",
       QVariantList{}},
      {"getInstalledApps", "getInstalledApps", Policy::missing, [](auto& c) { return shown(c.getInstalledApps(true)); },
       m({{"includeSystem", true}}), QVariantList{app("a.exe", "a", 0), app("b.exe", "b", 0)}, "[a.exe|a|0,b.exe|b|0]",
       "[]", QVariantList{m({{"packageName", "a.exe"}, {"appName", "a"}})}},
      {"pickAppFromDisk",
       "pickAppFromDisk",
       Policy::missing,
       [](auto& c) { return shown(c.pickAppFromDisk()); },
       {},
       app("C:/x/y.exe", "y", 0),
       "C:/x/y.exe|y|0",
       "none",
       m({{"packageName", "y"}, {"appName", "y"}, {"uid", "0"}})},
      {"getAppIcon", "getAppIcon", Policy::missing, [](auto& c) { return shown(c.getAppIcon("a.exe")); },
       m({{"packageName", "a.exe"}}), "", "''", "none", number},
      {"applyUpdate", "applyUpdate", Policy::any, [](auto& c) { return shown(c.applyUpdate("/tmp/s.exe", "ab12")); },
       m({{"path", "/tmp/s.exe"}, {"sha", "ab12"}}), "started", "'started'", "'error'", number},
      {"scheduleAutoUpdate", "scheduleAutoUpdate", Policy::any,
       [](auto& c) { return done(c.scheduleAutoUpdate(true)); }, m({{"enabled", true}}), none(), "done", "done",
       std::nullopt},
      {"setBetaChannel", "setBetaChannel", Policy::any, [](auto& c) { return done(c.setBetaChannel(false)); },
       m({{"beta", false}}), none(), "done", "done", std::nullopt},
      {"getLogs",
       "getLogs",
       Policy::missing,
       [](auto& c) { return shown(c.getLogs()); },
       {},
       QVariantList{"line 1", i64(2)},
       "[line 1,2]",
       "[]",
       "one line"},
      {"clearLogs",
       "clearLogs",
       Policy::missing,
       [](auto& c) { return done(c.clearLogs()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"startMockLocation", "startMockLocation", Policy::any,
       [](auto& c) { return shown(c.startMockLocation(55.75, 37.62, "Moscow")); },
       m({{"lat", 55.75}, {"lng", 37.62}, {"name", "Moscow"}}), true, "true", "false", "ok"},
      {"stopMockLocation",
       "stopMockLocation",
       Policy::any,
       [](auto& c) { return done(c.stopMockLocation()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"isMockRunning",
       "isMockRunning",
       Policy::any,
       [](auto& c) { return shown(c.isMockRunning()); },
       {},
       none(),
       "false",
       "false",
       number},
      {"isMockLocationAvailable",
       "isMockLocationAvailable",
       Policy::any,
       [](auto& c) { return shown(c.isMockLocationAvailable()); },
       {},
       true,
       "true",
       "false",
       number},
      {"openDevSettings",
       "openDevSettings",
       Policy::any,
       [](auto& c) { return done(c.openDevSettings()); },
       {},
       none(),
       "done",
       "done",
       std::nullopt},
      {"openUrl", "openUrl", Policy::any, [](auto& c) { return done(c.openUrl("https://example.com/a?b=c")); },
       m({{"url", "https://example.com/a?b=c"}}), none(), "done", "done", std::nullopt},
  };
  // The five capture-button overlays share one shape.
  for (const char* method :
       {"setScreenshotOverlay", "setPhotoOverlay", "setNotesOverlay", "setVoiceOverlay", "setTextNoteOverlay"}) {
    // Lives for one pass of the loop, so the lambda has to capture it by value; the row is called
    // long after the loop has ended.
    const QString name = QString::fromLatin1(method);
    ops.push_back({method, name, Policy::missing,
                   [name](VpnPlatformChannel& c) {
                     // Carries a path and a label besides the client, and has to arrive at the
                     // host unchanged.
                     const QVariantList t{m({{"n", i64(1)}, {"path", "/d"}, {"clientId", "c"}, {"label", "L"}})};
                     // Maps the host method back to the overlay kind. A method added to the loop
                     // but not here makes at() throw, which actual() reports as "!other: " and the
                     // cell fails.
                     const std::map<QString, OverlayKind> kinds = {{"setScreenshotOverlay", OverlayKind::screenshot},
                                                                   {"setPhotoOverlay", OverlayKind::photo},
                                                                   {"setNotesOverlay", OverlayKind::notes},
                                                                   {"setVoiceOverlay", OverlayKind::voice},
                                                                   {"setTextNoteOverlay", OverlayKind::textNote}};
                     // The hint is not empty this time, so it must appear among the arguments,
                     // along with the account count of 2.
                     return done(c.setOverlay(kinds.at(name), {true, t, 2, "Shot"}));
                   },
                   m({{"enabled", true},
                      {"targets", QVariantList{m({{"n", i64(1)}, {"path", "/d"}, {"clientId", "c"}, {"label", "L"}})}},
                      {"accounts", i64(2)},
                      {"hint", "Shot"}}),
                   none(), "done", "done", std::nullopt});
  }
  return ops;
}

// The ways a host call can end. wrongType is a successful call as far as the host is concerned;
// the failure arises when the channel decodes the answer.
enum class HostEnds { answer, notImplemented, platformError, wrongType };

// Labels the ending in the failure trace. The switch has no default, so compilers that check enum
// switches can point out an ending added without a label.
const char* name(HostEnds e) {
  switch (e) {
    case HostEnds::answer:
      return "answer";
    case HostEnds::notImplemented:
      return "not implemented";
    case HostEnds::platformError:
      return "platform error";
    case HostEnds::wrongType:
      return "wrong type";
  }
  return "";
}

// What the policy makes of each ending: the value ("=...") or the kind of
// error thrown ("!...").
QString expected(const Op& op, HostEnds e) {
  // For example, getStatus has the policy missing: an unimplemented call gives "=disconnected",
  // while a host error gives "!PlatformError". For getNetworkKey, with missingOrPlatform, both
  // give "=none", and a number as the answer still gives "!HostResultError".
  switch (e) {
    case HostEnds::answer:
      // A well-formed answer is decoded the same way under every policy.
      return "=" + op.decoded;
    case HostEnds::notImplemented:
      // pass is the one policy under which a missing method reaches the caller as an exception.
      return op.policy == Policy::pass ? QStringLiteral("!NotImplementedError") : "=" + op.neutral;
    case HostEnds::platformError:
      // pass and missing both hand the host's error on, so a caller of either has to be ready for
      // PlatformError.
      return (op.policy == Policy::missingOrPlatform || op.policy == Policy::any) ? "=" + op.neutral
                                                                                  : QStringLiteral("!PlatformError");
    case HostEnds::wrongType:
      // Just the any policy hides an undecodable answer. Rows without a wrong answer do not get
      // here, because the test skips that cell.
      return op.policy == Policy::any ? "=" + op.neutral : QStringLiteral("!HostResultError");
  }
  return {};
}

// Runs one operation and writes its outcome in the notation of expected(). The leading "=" or "!"
// keeps a returned text apart from an error: applyUpdate returning 'error' cannot pass for a
// thrown one.
QString actual(VpnPlatformChannel& channel, const Op& op) {
  try {
    // The call itself is inside the try, so an exception thrown before the task exists is caught
    // in the same way as one that waitFor rethrows.
    return "=" + test::waitFor(op.call(channel));
  } catch (const NotImplementedError&) {
    return QStringLiteral("!NotImplementedError");
  } catch (const PlatformError& e) {
    // Checks that code and message arrived intact. The two texts must match those the test scripts
    // for the platform error, or the cells that expect "!PlatformError" fail.
    return e.code == "E_HOST" && e.message == "host says no" ? QStringLiteral("!PlatformError")
                                                             : QStringLiteral("!PlatformError with other fields");
  } catch (const HostResultError&) {
    return QStringLiteral("!HostResultError");
  } catch (const std::exception& e) {
    // Turns an unexpected exception into a mismatch of this one cell. If it escaped, the test
    // would end there and the remaining rows would go unchecked.
    return QStringLiteral("!other: ") + e.what();
  }
}

// Walks through every row and every ending that applies to it. Each cell checks two sides: what
// the caller gets, and what the host was asked.
TEST(VpnPlatformChannelTable, EveryOperationFollowsItsPolicyForEveryOutcome) {
  for (const Op& op : operations()) {
    // A row with a wrong answer yields four cells, a row without one yields three.
    for (HostEnds e : {HostEnds::answer, HostEnds::notImplemented, HostEnds::platformError, HostEnds::wrongType}) {
      if (e == HostEnds::wrongType && !op.wrongAnswer) continue;  // the answer is not read
      SCOPED_TRACE(std::string(op.name) + " / " + name(e));
      // A new host and channel for each cell, since leftover answers or recorded calls would break
      // the single-call check below.
      test::FakeHost host;
      VpnPlatformChannel channel(host, host);
      switch (e) {
        case HostEnds::answer:
          host.answerValue(op.method, op.answer);
          break;
        case HostEnds::notImplemented:
          break;  // the fake's default
        case HostEnds::platformError:
          // This code and message are repeated in actual(), so change them in both places.
          host.answer(op.method, HostOutcome::error("E_HOST", "host says no"));
          break;
        case HostEnds::wrongType:
          // Dereferencing is valid because the skip above has already dropped rows without a
          // value.
          host.answerValue(op.method, *op.wrongAnswer);
          break;
      }
      // Converted to std::string so that a failed comparison prints readable text.
      EXPECT_EQ(actual(channel, op).toStdString(), expected(op, e).toStdString());
      // Whatever the ending, one call must have been made, so a failed call is neither retried nor
      // replaced by another. It is an ASSERT because the next lines index the first call.
      ASSERT_EQ(host.calls().size(), 1u);
      EXPECT_EQ(host.calls()[0].method.toStdString(), op.method.toStdString());
      // The arguments must be right even when the host refuses the call, so this check runs for
      // the failing endings too.
      EXPECT_EQ(host.calls()[0].args, op.args);
    }
  }
}

// The table uses a single made-up error for all rows. This test shows that the code is not mapped
// or replaced on its way to the caller, whichever one the host picks.
TEST(VpnPlatformChannelTable, PolicyPassHandsTheHostsCodesOnUnchanged) {
  for (const char* code : {"HELPER", "START"}) {
    test::FakeHost host;
    VpnPlatformChannel channel(host, host);
    // The message is not ASCII, so a conversion that loses characters would show in the comparison
    // below.
    host.answer("startVpn", HostOutcome::error(code, "Служба недоступна"));
    try {
      test::waitFor(channel.startVpn({}));
      // Reached when nothing was thrown. Without this line such a run would pass, because the
      // checks sit in the catch block.
      ADD_FAILURE() << "startVpn succeeded";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code, code);
      EXPECT_EQ(e.message, QStringLiteral("Служба недоступна"));
    }
  }
}

// This operation has no row in the table, where each cell requires one host call.
TEST(VpnPlatformChannelTable, HeadlessEngineAliveAsksNobody) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  // Scripted to the opposite of the expected result, so a channel that did ask the host would
  // return true and fail.
  host.answerValue("headlessEngineAlive", true);
  EXPECT_FALSE(test::waitFor(channel.headlessEngineAlive()));
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace ql
