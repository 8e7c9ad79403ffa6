// The host's calls on "quilvpn/tray": the application's table of handlers,
// over the real in-process channels and over the fake host.
#include "app/core/host/host_calls.h"

#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/state/error_log.h"
#include "common/method_channel.h"
#include "common/vpn_channel_methods.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoreApplication>
#include <QPoint>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace ql {
namespace {

QCoro::Task<HostOutcome> echo(QVariantMap args) { co_return HostOutcome::ok(args.value("clientId")); }
QCoro::Task<HostOutcome> fails(QVariantMap) {
  throw std::runtime_error("no such slot");
  co_return HostOutcome::ok();
}

TEST(HostCalls, EachMethodGoesToItsHandlerWhileItIsRegistered) {
  auto log = std::make_shared<ErrorLog>();
  test::FakeHost host;
  HostCalls calls(log);
  calls.attach(&host);
  const QVariantMap args{{"clientId", "slot-a"}};
  auto call = [&](const char* method) { return test::waitFor(host.callApp(QString::fromLatin1(method), args)); };

  EXPECT_EQ(call("toggle").kind, HostOutcome::Kind::notImplemented);
  {
    Subscription toggle = calls.on("toggle", echo);
    const HostOutcome answered = call("toggle");
    EXPECT_EQ(answered.kind, HostOutcome::Kind::result);
    EXPECT_EQ(answered.value.toString(), "slot-a");
    // A later registration takes the method over; the first one's end does
    // not remove it.
    Subscription again =
        calls.on("toggle", [](QVariantMap) -> QCoro::Task<HostOutcome> { co_return HostOutcome::ok(7); });
    toggle.reset();
    EXPECT_EQ(call("toggle").value.toInt(), 7);
  }
  EXPECT_EQ(call("toggle").kind, HostOutcome::Kind::notImplemented);

  Subscription repair = calls.on("repair", fails);
  const HostOutcome failed = call("repair");
  EXPECT_EQ(failed.kind, HostOutcome::Kind::platformError);
  EXPECT_EQ(failed.code, "error");
  EXPECT_EQ(failed.message, "no such slot");
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(log->entries()[0].what, "host call repair");

  calls.attach(nullptr);
  EXPECT_FALSE(host.answersCalls());
}

channel::UiPoster qtPoster() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

struct Reply {
  std::optional<channel::ChannelValue> value;
  std::optional<channel::ChannelError> error;
  bool notImplemented = false;
  bool done() const { return value || error || notImplemented; }
};

std::unique_ptr<channel::MethodResult> into(Reply& r) {
  return std::make_unique<channel::FunctionResult>([&r](const channel::ChannelValue& v) { r.value = v; },
                                                   [&r](const channel::ChannelError& e) { r.error = e; },
                                                   [&r] { r.notImplemented = true; });
}

TEST(HostCalls, OverTheChannelsTheApplicationAnswersTheTrayAndLeavesVpnToTheHost) {
  channel::ChannelMessenger messenger(qtPoster());
  // The host's handler of "quilvpn/vpn", installed first as the host does.
  channel::MethodChannel hostVpn(messenger, std::string(channel::kVpnChannel));
  int hostCalls = 0;
  hostVpn.setMethodCallHandler([&](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
    ++hostCalls;
    if (call.method == channel::vpn::kGetStatus) result->success("connected");
  });
  channel::MethodChannel hostTray(messenger, std::string(channel::kTrayChannel));

  MessengerHost app(messenger);
  HostCalls calls;
  calls.attach(&app);
  Subscription link = calls.on("openLink", [](QVariantMap args) -> QCoro::Task<HostOutcome> {
    co_return HostOutcome::ok(QVariantMap{{"seen", args.value("url")}, {"n", qint64{5}}});
  });
  Subscription bad = calls.on("badAnswer", [](QVariantMap) -> QCoro::Task<HostOutcome> {
    co_return HostOutcome::ok(QVariant::fromValue(QPoint(1, 2)));
  });

  Reply answered, missing, unencodable;
  hostTray.invokeMethod("openLink", channel::channelMap({{"url", "quilvpn://reset?token=1"}}), into(answered));
  hostTray.invokeMethod("toggle", channel::channelMap({{"clientId", "a"}}), into(missing));
  hostTray.invokeMethod("badAnswer", {}, into(unencodable));
  ASSERT_TRUE(test::spinUntil([&] { return answered.done() && missing.done() && unencodable.done(); }));
  ASSERT_TRUE(answered.value);
  EXPECT_EQ(*answered.value, channel::channelMap({{"seen", "quilvpn://reset?token=1"}, {"n", std::int64_t{5}}}));
  EXPECT_TRUE(missing.notImplemented);
  ASSERT_TRUE(unencodable.error);
  EXPECT_EQ(unencodable.error->code, "error");

  // The application's own calls still reach the host's handler.
  VpnPlatformChannel channel(app, app);
  EXPECT_EQ(test::waitFor(channel.getStatus()), VpnState::connected);
  EXPECT_EQ(hostCalls, 1);
}

}  // namespace
}  // namespace ql
