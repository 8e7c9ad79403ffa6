// The wrapper over the real in-process channels, with a host-side handler
// standing in for the desktop host.
#include "app/core/host/messenger_host.h"

#include "app/core/host/vpn_platform_channel.h"
#include "common/method_channel.h"
#include "common/vpn_channel_methods.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QPoint>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ql {
namespace {

using test::nextTurn;

channel::UiPoster qtPoster() {
  return [](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  };
}

// The host side of "quilvpn/vpn_status": keeps the sink so the test can
// push words.
class StatusProducer final : public channel::StreamHandler {
 public:
  std::optional<channel::ChannelError> onListen(const channel::ChannelValue&,
                                                std::unique_ptr<channel::EventSink> sink) override {
    sink->success("connecting");  // the host's current word, at once
    sink_ = std::move(sink);
    return std::nullopt;
  }
  std::optional<channel::ChannelError> onCancel(const channel::ChannelValue&) override {
    sink_.reset();
    ++cancels;
    return std::nullopt;
  }
  std::unique_ptr<channel::EventSink> sink_;
  int cancels = 0;
};

TEST(MessengerHost, CallsAndRepliesCrossTheChannelsWithTheirKinds) {
  channel::ChannelMessenger messenger(qtPoster());
  channel::MethodChannel hostSide(messenger, std::string(channel::kVpnChannel));
  std::vector<channel::MethodCall> received;
  hostSide.setMethodCallHandler([&](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
    received.push_back(call);
    if (call.method == channel::vpn::kAppVersion) {
      result->success(channel::channelMap({{"versionName", "2.2.77"}, {"versionCode", std::int32_t{22077}}}));
    } else if (call.method == channel::vpn::kSetBootVpn) {
      result->error("boot_vpn_failed", "VPN boot option failed");
    } else if (call.method == channel::vpn::kGetInstalledApps) {
      result->success(channel::ChannelList{channel::channelMap(
          {{"packageName", "a.exe"}, {"appName", "a"}, {"uid", std::int64_t{0}}, {"isSystem", false}})});
    }
    // Anything else: the result is dropped, which answers "not implemented".
  });
  MessengerHost host(messenger);
  VpnPlatformChannel channel(host, host);

  EXPECT_EQ(test::waitFor(channel.appVersion()), (AppVersionInfo{22077, "2.2.77"}));
  try {
    test::waitFor(channel.setBootVpn(true));
    ADD_FAILURE() << "setBootVpn succeeded";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code, "boot_vpn_failed");
    EXPECT_EQ(e.message, QString("VPN boot option failed"));
  }
  EXPECT_EQ(test::waitFor(channel.getStatus()),
            VpnState::disconnected);  // not implemented: neutral
  EXPECT_THROW(test::waitFor(channel.prepare()), NotImplementedError);
  const auto apps = test::waitFor(channel.getInstalledApps(true));
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].packageName, "a.exe");

  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[1].method, "setBootVpn");
  EXPECT_EQ(received[1].arguments, channel::channelMap({{"enabled", true}}));
  EXPECT_EQ(received[4].arguments, channel::channelMap({{"includeSystem", true}}));
}

TEST(MessengerHost, ArgumentsKeepTheirTypes) {
  channel::ChannelMessenger messenger(qtPoster());
  channel::MethodChannel hostSide(messenger, std::string(channel::kVpnChannel));
  channel::ChannelValue args;
  hostSide.setMethodCallHandler([&](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
    args = call.arguments;
    result->success();
  });
  MessengerHost host(messenger);
  VpnPlatformChannel channel(host, host);
  test::waitFor(channel.startVpn({"{}", "exclude", {"a.exe"}, {"1.1.1.1", "8.8.8.8"}, "singbox", "slot-1", ""}));
  EXPECT_EQ(args, channel::channelMap({{"config", "{}"},
                                       {"splitMode", "exclude"},
                                       {"splitPackages", channel::ChannelList{"a.exe"}},
                                       {"dnsServers", channel::ChannelList{"1.1.1.1", "8.8.8.8"}},
                                       {"engine", "singbox"},
                                       {"ownerSlot", "slot-1"},
                                       {"homeLanProbe", ""}}));
  test::waitFor(channel.startSelfServer("{x}", 443));
  EXPECT_EQ(args, channel::channelMap({{"config", "{x}"}, {"port", std::int64_t{443}}}));
}

TEST(MessengerHost, TheStatusStreamFollowsTheHostsWords) {
  channel::ChannelMessenger messenger(qtPoster());
  auto producer = std::make_shared<StatusProducer>();
  channel::EventChannel hostStatus(messenger, std::string(channel::kVpnStatusChannel));
  hostStatus.setStreamHandler(producer);
  channel::MethodChannel hostSide(messenger, std::string(channel::kVpnChannel));
  hostSide.setMethodCallHandler([](const channel::MethodCall&, std::unique_ptr<channel::MethodResult> result) {
    result->success("disconnected");  // getStatus
  });
  MessengerHost host(messenger);
  VpnPlatformChannel channel(host, host);
  std::vector<VpnState> seen;
  auto sub = channel.statusStream([&](VpnState s) { seen.push_back(s); });
  for (int i = 0; i < 20 && !producer->sink_; ++i) test::waitFor(nextTurn());
  ASSERT_TRUE(producer->sink_);
  producer->sink_->success("connected");
  for (int i = 0; i < 20 && seen.size() < 2; ++i) test::waitFor(nextTurn());
  // The host's current word came before the query's answer, so the answer
  // was dropped.
  EXPECT_EQ(seen, (std::vector<VpnState>{VpnState::connecting, VpnState::connected}));
  sub.reset();
  for (int i = 0; i < 20 && producer->cancels == 0; ++i) test::waitFor(nextTurn());
  EXPECT_EQ(producer->cancels, 1);
}

TEST(MessengerHost, ACallWhoseReplyCanNeverComeFails) {
  auto messenger = std::make_unique<channel::ChannelMessenger>(qtPoster());
  MessengerHost host(*messenger);
  VpnPlatformChannel channel(host, host);
  auto pending = channel.prepare();
  messenger.reset();  // the queued delivery is dropped with the messenger
  EXPECT_THROW(test::waitFor(std::move(pending)), std::runtime_error);
}

TEST(ChannelValues, RoundTripThroughTheChannelForm) {
  const QVariantMap value{{"b", true},
                          {"i", 7},
                          {"l", QVariant::fromValue<qint64>(1LL << 40)},
                          {"d", 2.5},
                          {"t", QString("текст")},
                          {"bytes", QByteArray("\x00\x01", 2)},
                          {"list", QVariantList{QVariant(), QString("x")}},
                          {"map", QVariantMap{{"k", QString("v")}}}};
  EXPECT_EQ(fromChannelValue(toChannelValue(value)), QVariant(value));
  EXPECT_TRUE(toChannelValue(QVariant::fromValue<qint64>(5)).is<std::int64_t>());
  EXPECT_TRUE(toChannelValue(QVariant(5)).is<std::int32_t>());
  EXPECT_THROW(toChannelValue(QVariant::fromValue(QPoint(1, 2))), std::invalid_argument);
}

}  // namespace
}  // namespace ql
