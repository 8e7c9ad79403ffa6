/*
 * Exercises VpnPlatformChannel where the result depends on exact text, timing or a chain of host
 * calls. Each channel test gives a fresh FakeHost to the channel as both constructor arguments,
 * scripts or holds the host's answers, and then inspects what came back and what the host
 * recorded. Plain operations are awaited with waitFor. The status stream has nothing to await, so
 * its tests turn the event loop with spin and collect states through a callback. In those tests
 * the order of hold, push, release and spin is what is being tested. The last test decodes an app
 * record directly, without a host.
 */
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/state/error_log.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace ql {
namespace {

using test::nextTurn;

// Gives the stream's pending getStatus query a few event loop turns to finish. Tests that expect
// silence need it as well, since a late answer would otherwise go unnoticed.
void spin(int turns = 3) {
  for (int i = 0; i < turns; ++i) test::waitFor(nextTurn());
}

// One raw getBootVpn answer with the enabled flag and owner it must decode to.
struct BootCase {
  QVariant answer;
  bool enabled;
  std::optional<QString> owner;
};

TEST(BootVpnText, ParsesTheHostsAnswer) {
  // The first line must be exactly "1" to mean enabled, the second is the owner, and later lines
  // are ignored. The two are read independently: " 1\nslot-a" is disabled because of the leading
  // space, yet still yields the owner slot-a. An empty or absent second line gives no owner.
  const std::vector<BootCase> cases = {
      {QString("1"), true, std::nullopt},
      {QString("1\n"), true, std::nullopt},
      {QString("1\nslot-a"), true, QString("slot-a")},
      {QString("0\nslot-a"), false, QString("slot-a")},
      {QString("1\nslot-a\nextra"), true, QString("slot-a")},
      {QString("1\n slot-a "), true, QString(" slot-a ")},  // not trimmed
      {QString(" 1\nslot-a"), false, QString("slot-a")},
      {QString("true"), false, std::nullopt},
      {QString(""), false, std::nullopt},
      {QString("0\n"), false, std::nullopt},
      {QVariant(), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.toString().toStdString());
    test::FakeHost host;
    VpnPlatformChannel channel(host, host);
    host.answerValue("getBootVpn", c.answer);
    const BootVpnProfile p = test::waitFor(channel.getBootVpn());
    EXPECT_EQ(p.enabled, c.enabled);
    EXPECT_EQ(p.ownerSlot, c.owner);
  }
}

TEST(BootVpnText, TheHostsBootErrorReachesTheCaller) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  // A host error must not be read as "boot profile off". Answers that are merely odd decode to
  // disabled, as the cases above show, but a failed call throws.
  host.answer("getBootVpn", HostOutcome::error("boot_vpn_failed"));
  EXPECT_THROW(test::waitFor(channel.getBootVpn()), PlatformError);
}

TEST(StateWords, AreComparedExactly) {
  // Matching is case-sensitive and untrimmed. Unknown, empty and null answers all fall back to
  // disconnected instead of throwing.
  const std::vector<std::pair<QVariant, VpnState>> cases = {
      {QString("connecting"), VpnState::connecting},
      {QString("connected"), VpnState::connected},
      {QString("paused"), VpnState::paused},
      {QString("error"), VpnState::error},
      {QString("disconnected"), VpnState::disconnected},
      {QString("CONNECTED"), VpnState::disconnected},
      {QString(" connected"), VpnState::disconnected},
      {QString(""), VpnState::disconnected},
      {QVariant(), VpnState::disconnected},
  };
  for (const auto& [word, state] : cases) {
    SCOPED_TRACE(word.toString().toStdString());
    test::FakeHost host;
    VpnPlatformChannel channel(host, host);
    host.answerValue("getStatus", word);
    EXPECT_EQ(test::waitFor(channel.getStatus()), state);
  }
}

TEST(StatusStream, TheFirstQuerysAnswerCountsOnlyBeforeTheFirstEvent) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  // Holding the query open lets an event overtake it.
  host.hold("getStatus");
  std::vector<VpnState> seen;
  auto sub = channel.statusStream([&](VpnState s) { seen.push_back(s); });
  // The query has already gone out when statusStream returns, because no loop turn has run yet.
  ASSERT_EQ(host.waiting("getStatus"), 1);
  host.pushStatus(QString("connected"));
  // This answer is now older than the event, so it must be dropped.
  host.release("getStatus", HostOutcome::ok(QString("disconnected")));
  spin();
  host.pushStatus(QString("disconnected"));
  // Had the late answer leaked through, disconnected would appear twice and the list would have
  // three entries.
  EXPECT_EQ(seen, (std::vector<VpnState>{VpnState::connected, VpnState::disconnected}));
}

TEST(StatusStream, TheQuerysAnswerComesFirstWhenNoEventPrecedesIt) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  host.answerValue("getStatus", QString("connecting"));
  std::vector<VpnState> seen;
  auto sub = channel.statusStream([&](VpnState s) { seen.push_back(s); });
  // The query must finish before the first push. Without these turns the event could come first
  // and the answer would be discarded, as in the test above.
  spin();
  host.pushStatus(QString("connected"));
  host.pushStatusError(HostOutcome::error("E", "dropped"));  // errors are not passed on
  host.pushStatus(QString("paused"));
  EXPECT_EQ(seen, (std::vector<VpnState>{VpnState::connecting, VpnState::connected, VpnState::paused}));
}

TEST(StatusStream, CancellingStopsEverythingAndUnsubscribes) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  host.hold("getStatus");
  std::vector<VpnState> seen;
  // The returned handle owns the subscription, so it has to stay in a variable for as long as
  // states are wanted.
  auto sub = channel.statusStream([&](VpnState s) { seen.push_back(s); });
  EXPECT_EQ(host.statusListeners(), 1);
  // Cancelled while the query is still waiting, so both sources, the query and the event feed,
  // have to go quiet.
  sub.reset();
  EXPECT_EQ(host.statusListeners(), 0);
  host.release("getStatus", HostOutcome::ok(QString("connected")));
  spin();
  host.pushStatus(QString("connected"));
  EXPECT_TRUE(seen.empty());
}

TEST(StatusStream, EachListenerHasItsOwnQueryAndAFailedQueryGoesToTheErrorLog) {
  test::FakeHost host;
  auto log = std::make_shared<ErrorLog>();
  VpnPlatformChannel channel(host, host, log);
  // One-shot answers are used up in order: the first subscriber gets the error and the second gets
  // connected. Swapping the two subscriptions below would swap the results.
  host.answerOnce("getStatus", HostOutcome::error("E_STATUS", "pipe broken"));
  host.answerOnce("getStatus", HostOutcome::ok(QString("connected")));
  std::vector<VpnState> first, second;
  auto a = channel.statusStream([&](VpnState s) { first.push_back(s); });
  auto b = channel.statusStream([&](VpnState s) { second.push_back(s); });
  spin();
  EXPECT_EQ(host.count("getStatus"), 2);
  EXPECT_TRUE(first.empty());  // a failed query emits nothing
  EXPECT_EQ(second, std::vector<VpnState>{VpnState::connected});
  ASSERT_EQ(log->entries().size(), 1u);
  // The log text has to carry the host's error code; the rest of the wording is left open.
  EXPECT_NE(log->entries()[0].message.find("E_STATUS"), std::string::npos);
}

// The second call depends on how the first ends. An unimplemented moveTaskToBack leads to
// moveToBackground, while a host error ends the attempt quietly.
TEST(ChannelEdges, ReturnToPreviousAppFallsBackToMoveToBackground) {
  {
    test::FakeHost host;  // lacks both: nothing happens, nothing fails
    VpnPlatformChannel channel(host, host);
    test::waitFor(channel.returnToPreviousApp());
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.calls()[0].method, "moveTaskToBack");
    EXPECT_EQ(host.calls()[1].method, "moveToBackground");
  }
  {
    test::FakeHost host;
    VpnPlatformChannel channel(host, host);
    host.answer("moveTaskToBack", HostOutcome::error("E"));
    test::waitFor(channel.returnToPreviousApp());  // a host error is ignored
    EXPECT_EQ(host.count("moveToBackground"), 0);
  }
  {
    test::FakeHost host;
    VpnPlatformChannel channel(host, host);
    // moveTaskToBack has no scripted answer and so counts as unimplemented, which is what makes
    // the channel reach this failing fallback.
    host.answer("moveToBackground",
                HostOutcome::error("E"));  // moveToBackground's own policy applies
    EXPECT_THROW(test::waitFor(channel.returnToPreviousApp()), PlatformError);
  }
}

TEST(ChannelEdges, EmptyTextsAreNotSent) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  test::waitFor(channel.showNativeToast(""));
  test::waitFor(channel.notifySystemMessage(""));
  // Empty slots still have to reach the host, unlike the two empty messages above. Just the empty
  // strings map is left out of the arguments.
  test::waitFor(channel.setTraySlots({}, 1, {}));
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].method, "setTraySlots");
  EXPECT_FALSE(host.calls()[0].args.contains("strings"));
}

TEST(ChannelEdges, TextAnswersAreShapedPerOperation) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  // The two answers are consumed in order: an empty key becomes no value, a single space stays a
  // key.
  host.answerOnce("getNetworkKey", HostOutcome::ok(QString("")));
  host.answerOnce("getNetworkKey", HostOutcome::ok(QString(" ")));
  EXPECT_EQ(test::waitFor(channel.getNetworkKey()), std::nullopt);
  EXPECT_EQ(test::waitFor(channel.getNetworkKey()), QString(" "));  // not trimmed
  // Here the text is trimmed first, so blanks alone count as no name.
  host.answerValue("getSystemUserName", QString("   "));
  EXPECT_EQ(test::waitFor(channel.getSystemUserName()), std::nullopt);
  // An empty fingerprint is kept as a value, in contrast to the empty network key above.
  host.answerValue("deviceFingerprint", QString(""));
  EXPECT_EQ(test::waitFor(channel.deviceFingerprint()), QString(""));
  // A null answer takes the operation's neutral value, which is true here, not false.
  host.answerValue("isIgnoringBatteryOptimizations", QVariant());
  EXPECT_TRUE(test::waitFor(channel.isIgnoringBatteryOptimizations()));
  host.answerValue("applyUpdate", QVariant());
  EXPECT_EQ(test::waitFor(channel.applyUpdate("/p", "")), QString("error"));
  // Text after the "error" prefix must survive, so the caller still sees the reason.
  host.answerValue("applyUpdate", QString("error: hash mismatch"));
  EXPECT_EQ(test::waitFor(channel.applyUpdate("/p", "ab")), QString("error: hash mismatch"));
}

TEST(InstalledAppRecord, RequiresItsKeysAndTypes) {
  // isSystem is missing on purpose: a record without it is valid.
  const QVariantMap good{{"packageName", "a.exe"}, {"appName", "a"}, {"uid", QVariant::fromValue<qint64>(7)}};
  EXPECT_EQ(InstalledApp::fromMap(good), (InstalledApp{"a.exe", "a", 7}));
  QVariantMap withSystem = good;
  withSystem.insert("isSystem", QVariant());  // none counts as absent
  EXPECT_NO_THROW(InstalledApp::fromMap(withSystem));
  // Values are not converted: the text "7" and the fraction 7.5 are both refused as a uid. A null
  // is refused for a required key, though it is accepted for isSystem above.
  const std::vector<std::pair<const char*, QVariant>> broken = {
      {"packageName", QVariant()}, {"appName", 3}, {"uid", QString("7")}, {"uid", 7.5}, {"isSystem", QString("no")}};
  for (const auto& [key, value] : broken) {
    SCOPED_TRACE(key);
    QVariantMap m = good;
    // Insert overwrites the key, so each copy of the good record has one fault and the throw can
    // be traced to it.
    m.insert(key, value);
    EXPECT_THROW(InstalledApp::fromMap(m), HostResultError);
  }
  // A key that is absent altogether takes a separate check from one holding a null.
  QVariantMap noUid = good;
  noUid.remove("uid");
  EXPECT_THROW(InstalledApp::fromMap(noUid), HostResultError);
  EXPECT_THROW(InstalledApp::fromMap(QVariant(QString("x"))), HostResultError);
}

}  // namespace
}  // namespace ql
