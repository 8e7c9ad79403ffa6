#pragma once
// A host object with its channels on the test's Qt loop, the application's
// side of "quilvpn/vpn" and "quilvpn/vpn_status", and a way to call a method
// and wait for its one reply.

#include "common/vpn_channel_methods.h"
#include "host/bridge/vpn_method_handler.h"
#include "tests/host/fake_helper.h"
#include "tests/host/host_test_support.h"

#include <QWidget>

#include <optional>

namespace ql::host::test {

struct Reply {
  enum Kind { kSuccess, kError, kNotImplemented } kind = kSuccess;
  channel::ChannelValue value;
  std::string code;
  std::string message;
  std::string describe() const {
    switch (kind) {
      case kSuccess:
        return "ok " + channel::describe(value);
      case kError:
        return "err " + code + "|" + message;
      default:
        return "notimpl";
    }
  }
};

class VpnChannelFixture {
 public:
  explicit VpnChannelFixture(BridgeServices services = {})
      : messenger_(
            [](std::function<void()> t) { QMetaObject::invokeMethod(&qtApp(), std::move(t), Qt::QueuedConnection); }) {
    window = std::make_unique<QWidget>();
    bridge = std::make_unique<DesktopBridge>(messenger_, window.get(), &HandleVpnMethodCall, std::move(services));
    app = std::make_unique<channel::MethodChannel>(messenger_, std::string(channel::kVpnChannel));
    status = std::make_unique<channel::EventChannel>(messenger_, std::string(channel::kVpnStatusChannel));
    tray = std::make_unique<channel::MethodChannel>(messenger_, std::string(channel::kTrayChannel));
  }
  ~VpnChannelFixture() {
    bridge.reset();
    window.reset();
  }

  // Calls and waits for the reply; `order` (when given) records "result"
  // when it arrives.
  Reply call(const std::string& method, channel::ChannelValue args = {}, std::vector<std::string>* order = nullptr,
             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::optional<Reply> got;
    app->invokeMethod(method, std::move(args),
                      std::make_unique<channel::FunctionResult>(
                          [&](const channel::ChannelValue& v) {
                            got = Reply{Reply::kSuccess, v, {}, {}};
                            if (order) order->push_back("result");
                          },
                          [&](const channel::ChannelError& e) {
                            got = Reply{Reply::kError, {}, e.code, e.message};
                            if (order) order->push_back("result");
                          },
                          [&] {
                            got = Reply{Reply::kNotImplemented, {}, {}, {}};
                          }));
    if (!pumpUntil([&] { return got.has_value(); }, limit)) return Reply{Reply::kError, {}, "<no reply>", {}};
    return *got;
  }

  // Listens on the status channel; words are appended to `words` (and to
  // `order`, when given, as "status <word>").
  void listen(std::vector<std::string>* order = nullptr) {
    sub_ = status->listen({[this, order](const channel::ChannelValue& v) {
                             words.push_back(*v.get<std::string>());
                             if (order) order->push_back("status " + words.back());
                           },
                           {},
                           {}});
  }

  channel::ChannelMessenger messenger_;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<DesktopBridge> bridge;
  std::unique_ptr<channel::MethodChannel> app;
  std::unique_ptr<channel::EventChannel> status;
  std::unique_ptr<channel::MethodChannel> tray;
  std::vector<std::string> words;

 private:
  channel::EventSubscription sub_;
};

}  // namespace ql::host::test
