/*
 * Carries method calls and event streams between parties that share only a channel name. The
 * messenger's State holds the poster and the handler maps, while channels, results and sinks refer
 * to it weakly. Calls, replies and events are posted as tasks that run only while that State
 * exists, so destroying the messenger silently drops whatever is still queued. The maps have no
 * lock, so handlers must be set and removed on the thread that runs the posted tasks. TaskQueue
 * provides such a poster, whose tasks run when runPending is called.
 */
#include "common/method_channel.h"

#include <deque>
#include <map>
#include <mutex>

namespace ql::channel {

struct ChannelMessenger::State {
  UiPoster poster;
  std::map<std::string, MethodCallHandler> methodHandlers;
  std::map<std::string, std::shared_ptr<StreamHandler>> streamHandlers;
};

namespace {

using StateRef = std::weak_ptr<ChannelMessenger::State>;

// Posts `task` through the messenger, to run only while the messenger lives.
void deliver(const StateRef& ref, std::function<void()> task) {
  auto s = ref.lock();
  if (!s) return;
  s->poster([ref, task = std::move(task)] {
    // The reference is only tested and is released before the task starts, so a task that needs
    // the State locks it again.
    if (ref.lock()) task();
  });
}

// The handler's side of one call: forwards the first reply to the caller's
// result on the UI thread.
class ReplyResult : public MethodResult {
 public:
  ReplyResult(StateRef ref, std::shared_ptr<MethodResult> caller) : ref_(std::move(ref)), caller_(std::move(caller)) {}
  ~ReplyResult() override {
    // A handler that drops its result without replying still answers the caller, with
    // notImplemented, so the caller is not left waiting.
    if (!answered_) notImplementedImpl();
  }

 protected:
  void successImpl(const ChannelValue& v) override {
    if (claim()) deliver(ref_, [c = caller_, v] { c->success(v); });
  }
  void errorImpl(const std::string& code, const std::string& message, const ChannelValue& details) override {
    if (claim()) deliver(ref_, [c = caller_, code, message, details] { c->error(code, message, details); });
  }
  void notImplementedImpl() override {
    if (claim()) deliver(ref_, [c = caller_] { c->notImplemented(); });
  }

 private:
  // True only for the first reply, and only when there is a caller to receive it; later replies
  // are dropped. The flag is a plain bool, so one result must not be answered from two threads at
  // once.
  bool claim() {
    if (answered_) return false;
    answered_ = true;
    return caller_ != nullptr;
  }
  StateRef ref_;
  std::shared_ptr<MethodResult> caller_;
  bool answered_ = false;
};

// Shared by the sink, the queued tasks and the cancel function, so that cancelling reaches all of
// them.
struct Subscription {
  EventListener listener;
  bool active = true;
};

class ListenerSink : public EventSink {
 public:
  ListenerSink(StateRef ref, std::shared_ptr<Subscription> sub) : ref_(std::move(ref)), sub_(std::move(sub)) {}
  void success(const ChannelValue& event) override {
    deliver(ref_, [sub = sub_, event] {
      // The flag is tested when the task runs, not when the event is sent, so events queued before
      // a cancel are not delivered after it.
      if (sub->active && sub->listener.onEvent) sub->listener.onEvent(event);
    });
  }
  void error(const std::string& code, const std::string& message, const ChannelValue& details) override {
    deliver(ref_, [sub = sub_, e = ChannelError{code, message, details}] {
      if (sub->active && sub->listener.onError) sub->listener.onError(e);
    });
  }
  void endOfStream() override {
    deliver(ref_, [sub = sub_] {
      if (sub->active && sub->listener.onDone) sub->listener.onDone();
    });
  }

 private:
  StateRef ref_;
  std::shared_ptr<Subscription> sub_;
};

}  // namespace

ChannelMessenger::ChannelMessenger(UiPoster poster) : state_(std::make_shared<State>()) {
  state_->poster = std::move(poster);
}

ChannelMessenger::~ChannelMessenger() = default;

MethodChannel::MethodChannel(ChannelMessenger& messenger, std::string name)
    : state_(messenger.state_), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  // A channel object that only makes calls leaves the handler registered under its name alone.
  if (ownsHandler_) setMethodCallHandler({});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  auto s = state_.lock();
  if (!s) return;
  if (handler) {
    s->methodHandlers[name_] = std::move(handler);
    ownsHandler_ = true;
  } else {
    s->methodHandlers.erase(name_);
    ownsHandler_ = false;
  }
}

void MethodChannel::invokeMethod(const std::string& method, ChannelValue arguments,
                                 std::unique_ptr<MethodResult> result) {
  // The poster takes a std::function, which must be copyable, so the unique result is turned into
  // a shared one before it is captured.
  std::shared_ptr<MethodResult> caller(std::move(result));
  StateRef ref = state_;
  deliver(ref, [ref, name = name_, call = MethodCall{method, std::move(arguments)}, caller] {
    // Used without a null check because deliver has just found the State alive; the messenger must
    // therefore be destroyed on the thread that runs these tasks.
    auto s = ref.lock();
    auto it = s->methodHandlers.find(name);
    if (it == s->methodHandlers.end()) {
      if (caller) caller->notImplemented();
      return;
    }
    // A copy: the handler may replace itself while it runs.
    MethodCallHandler handler = it->second;
    handler(call, std::make_unique<ReplyResult>(ref, caller));
  });
}

EventChannel::EventChannel(ChannelMessenger& messenger, std::string name)
    : state_(messenger.state_), name_(std::move(name)) {}

EventChannel::~EventChannel() {
  if (ownsHandler_) setStreamHandler(nullptr);
}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) {
  auto s = state_.lock();
  if (!s) return;
  if (handler) {
    s->streamHandlers[name_] = std::move(handler);
    ownsHandler_ = true;
  } else {
    s->streamHandlers.erase(name_);
    ownsHandler_ = false;
  }
}

EventSubscription EventChannel::listen(EventListener listener, ChannelValue arguments) {
  auto sub = std::make_shared<Subscription>();
  sub->listener = std::move(listener);
  StateRef ref = state_;
  deliver(ref, [ref, name = name_, sub, arguments] {
    // A subscription cancelled before this task runs never reaches onListen. The cancel function
    // posts onCancel regardless, so a stream handler must accept onCancel without a preceding
    // onListen.
    if (!sub->active) return;
    auto s = ref.lock();
    auto it = s->streamHandlers.find(name);
    if (it == s->streamHandlers.end()) return;
    // Copying the shared pointer keeps the handler alive if it unregisters itself during the call.
    auto handler = it->second;
    auto err = handler->onListen(arguments, std::make_unique<ListenerSink>(ref, sub));
    if (err && sub->listener.onError) sub->listener.onError(*err);
  });
  return EventSubscription([ref, name = name_, sub, arguments] {
    // Cleared at once rather than in the posted task, so events already in the queue are
    // suppressed too.
    sub->active = false;
    deliver(ref, [ref, name, arguments] {
      auto s = ref.lock();
      auto it = s->streamHandlers.find(name);
      if (it != s->streamHandlers.end()) {
        auto handler = it->second;
        handler->onCancel(arguments);
      }
    });
  });
}

struct TaskQueue::Impl {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
};

TaskQueue::TaskQueue() : impl_(std::make_shared<Impl>()) {}
TaskQueue::~TaskQueue() = default;

UiPoster TaskQueue::poster() {
  // The poster may outlive the queue; tasks posted after that are discarded.
  std::weak_ptr<Impl> weak = impl_;
  return [weak](std::function<void()> task) {
    if (auto impl = weak.lock()) {
      std::lock_guard lock(impl->mu);
      impl->tasks.push_back(std::move(task));
    }
  };
}

std::size_t TaskQueue::runPending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only taking the task out. Running it under the lock would deadlock as soon
      // as it posted another task. Tasks posted meanwhile run in this same call, which returns
      // once the queue is found empty.
      std::lock_guard lock(impl_->mu);
      if (impl_->tasks.empty()) return ran;
      task = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    task();
    ++ran;
  }
}

}  // namespace ql::channel
