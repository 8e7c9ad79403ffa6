#include "common/method_channel.h"

#include "common/vpn_channel_methods.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace ql::channel {
namespace {

struct Replies {
  std::vector<std::string> log;
  std::unique_ptr<MethodResult> result() {
    return std::make_unique<FunctionResult>(
        [this](const ChannelValue& v) { log.push_back("ok " + describe(v)); },
        [this](const ChannelError& e) { log.push_back("err " + e.code + "/" + e.message + "/" + describe(e.details)); },
        [this] { log.push_back("notimpl"); });
  }
};

TEST(MethodChannel, CallsAndRepliesArriveOnlyThroughTheUiQueue) {
  TaskQueue ui;
  ChannelMessenger messenger(ui.poster());
  MethodChannel host(messenger, std::string(kVpnChannel));
  MethodChannel app(messenger, std::string(kVpnChannel));
  std::vector<std::string> seen;
  host.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> r) {
    seen.push_back(call.method + " " + describe(call.arguments));
    if (call.method == "a") r->success(std::int64_t{3});
    if (call.method == "b") r->error("HELPER", "msg");
    if (call.method == "c") r->notImplemented();
    // "d": the result is dropped unanswered.
    if (call.method == "e") {
      r->success(1);
      r->error("late");  // ignored: one reply per call
    }
  });
  Replies replies;
  for (const char* m : {"a", "b", "c", "d", "e"}) app.invokeMethod(m, channelMap({{"x", 1}}), replies.result());
  EXPECT_TRUE(seen.empty());  // nothing runs inside invokeMethod
  ui.runPending();
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "a {\"x\": i32:1}");
  EXPECT_EQ(replies.log,
            (std::vector<std::string>{"ok i64:3", "err HELPER/msg/null", "notimpl", "notimpl", "ok i32:1"}));
}

TEST(MethodChannel, WithoutAHandlerTheCallIsNotImplemented) {
  TaskQueue ui;
  ChannelMessenger messenger(ui.poster());
  MethodChannel tray(messenger, std::string(kTrayChannel));
  Replies replies;
  tray.invokeMethod("toggle", {}, replies.result());
  tray.invokeMethod("toggle");  // no result object: nothing to answer
  ui.runPending();
  EXPECT_EQ(replies.log, std::vector<std::string>{"notimpl"});
  {
    MethodChannel handler(messenger, std::string(kTrayChannel));
    handler.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(true); });
  }  // the handler goes with its channel object
  tray.invokeMethod("toggle", {}, replies.result());
  ui.runPending();
  EXPECT_EQ(replies.log.back(), "notimpl");
}

TEST(MethodChannel, AReplyFromAnotherThreadIsDeliveredOnTheUiThread) {
  TaskQueue ui;
  ChannelMessenger messenger(ui.poster());
  MethodChannel host(messenger, "c");
  MethodChannel app(messenger, "c");
  // The worker replies only once the first runPending() has returned: a
  // reply posted while that call still drains the queue would run inside it,
  // and "not yet delivered" below would depend on thread timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread worker;
  host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    worker = std::thread([r = std::move(r), released]() mutable {
      released.wait();
      r->success("done");
    });
  });
  std::thread::id repliedOn;
  app.invokeMethod(
      "m", {}, std::make_unique<FunctionResult>([&](const ChannelValue&) { repliedOn = std::this_thread::get_id(); }));
  ui.runPending();
  release.set_value();
  ASSERT_TRUE(worker.joinable());
  worker.join();
  EXPECT_EQ(repliedOn, std::thread::id());  // queued, not run on the worker
  ui.runPending();
  EXPECT_EQ(repliedOn, std::this_thread::get_id());
}

TEST(MethodChannel, AMessengerGoneBeforeTheReplyDropsTheResultUnanswered) {
  TaskQueue ui;
  bool answered = false, destroyed = false;
  struct Probe : FunctionResult {
    bool* destroyed;
    Probe(bool* a, bool* d)
        : FunctionResult([a](const ChannelValue&) { *a = true; }, {}, [a] { *a = true; }), destroyed(d) {}
    ~Probe() override { *destroyed = true; }
  };
  {
    ChannelMessenger messenger(ui.poster());
    MethodChannel app(messenger, "c");
    app.invokeMethod("m", {}, std::make_unique<Probe>(&answered, &destroyed));
  }
  ui.runPending();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(destroyed);
}

class RecordingStream : public StreamHandler {
 public:
  std::unique_ptr<EventSink> sink;
  int listens = 0, cancels = 0;
  std::optional<ChannelError> onListen(const ChannelValue&, std::unique_ptr<EventSink> s) override {
    ++listens;
    sink = std::move(s);
    sink->success("first");
    return std::nullopt;
  }
  std::optional<ChannelError> onCancel(const ChannelValue&) override {
    ++cancels;
    sink.reset();
    return std::nullopt;
  }
};

TEST(EventChannel, ListenReceivesEventsUntilCancelled) {
  TaskQueue ui;
  ChannelMessenger messenger(ui.poster());
  EventChannel producer(messenger, std::string(kVpnStatusChannel));
  EventChannel consumer(messenger, std::string(kVpnStatusChannel));
  auto handler = std::make_shared<RecordingStream>();
  producer.setStreamHandler(handler);
  std::vector<std::string> got;
  auto sub = consumer.listen({[&](const ChannelValue& v) { got.push_back(*v.get<std::string>()); },
                              [&](const ChannelError& e) { got.push_back("error:" + e.code); },
                              [&] { got.push_back("done"); }});
  ui.runPending();
  ASSERT_TRUE(handler->sink);
  handler->sink->success("second");
  handler->sink->error("E");
  // An event sent from another thread arrives on the UI queue too.
  std::thread([&] { handler->sink->success("third"); }).join();
  ui.runPending();
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "error:E", "third"}));
  handler->sink->success("after-cancel");
  sub.cancel();
  ui.runPending();
  EXPECT_EQ(got.size(), 4u);
  EXPECT_EQ(handler->cancels, 1);
  EXPECT_EQ(handler->listens, 1);
}

TEST(EventChannel, AListenerDroppedBeforeDeliveryNeverHearsAnything) {
  TaskQueue ui;
  ChannelMessenger messenger(ui.poster());
  EventChannel producer(messenger, "s");
  auto handler = std::make_shared<RecordingStream>();
  producer.setStreamHandler(handler);
  int events = 0;
  {
    auto sub = producer.listen({[&](const ChannelValue&) { ++events; }, {}, {}});
  }
  ui.runPending();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(handler->listens, 0);
}

TEST(VpnChannelMethods, NamesAreDistinctAcrossTheTables) {
  std::set<std::string_view> all(vpn::kHelperBacked.begin(), vpn::kHelperBacked.end());
  all.insert(vpn::kNotImplementedByHost.begin(), vpn::kNotImplementedByHost.end());
  EXPECT_EQ(all.size(), vpn::kHelperBacked.size() + vpn::kNotImplementedByHost.size());
}

}  // namespace
}  // namespace ql::channel
