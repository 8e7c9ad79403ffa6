#pragma once
// In-process platform channels between the desktop host and the application.
//
// A `ChannelMessenger` joins both sides in one process. `MethodChannel` carries
// calls with one reply each (success, error or not implemented);
// `EventChannel` carries a stream of events from a handler to one listener.
// Every handler call, reply and event is delivered through the messenger's
// poster, which runs it later on the UI thread: a call never re-enters its
// caller, and a reply given on another thread still arrives on the UI thread.
// Handlers are set and calls made on the UI thread. When the messenger is
// destroyed, deliveries still queued are dropped: a caller's result object is
// then destroyed without a reply.

#include "common/channel_value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql::channel {

// Runs a task later on the UI thread; callable from any thread.
using UiPoster = std::function<void(std::function<void()>)>;

struct ChannelError {
  std::string code;
  std::string message;
  ChannelValue details;
  friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

// One reply to one call. Exactly one of the three operations takes effect;
// later ones are ignored.
class MethodResult {
 public:
  virtual ~MethodResult() = default;
  void success(const ChannelValue& value = {}) { successImpl(value); }
  void error(const std::string& code, const std::string& message = {}, const ChannelValue& details = {}) {
    errorImpl(code, message, details);
  }
  void notImplemented() { notImplementedImpl(); }

 protected:
  virtual void successImpl(const ChannelValue& value) = 0;
  virtual void errorImpl(const std::string& code, const std::string& message, const ChannelValue& details) = 0;
  virtual void notImplementedImpl() = 0;
};

// A result made of three functions, any of which may be empty.
class FunctionResult : public MethodResult {
 public:
  FunctionResult(std::function<void(const ChannelValue&)> onSuccess,
                 std::function<void(const ChannelError&)> onError = {}, std::function<void()> onNotImplemented = {})
      : onSuccess_(std::move(onSuccess)),
        onError_(std::move(onError)),
        onNotImplemented_(std::move(onNotImplemented)) {}

 protected:
  void successImpl(const ChannelValue& v) override {
    if (onSuccess_) onSuccess_(v);
  }
  void errorImpl(const std::string& c, const std::string& m, const ChannelValue& d) override {
    if (onError_) onError_(ChannelError{c, m, d});
  }
  void notImplementedImpl() override {
    if (onNotImplemented_) onNotImplemented_();
  }

 private:
  std::function<void(const ChannelValue&)> onSuccess_;
  std::function<void(const ChannelError&)> onError_;
  std::function<void()> onNotImplemented_;
};

struct MethodCall {
  std::string method;
  ChannelValue arguments;
};

// The handler takes over the result; dropping it unanswered answers "not
// implemented", as a channel without a handler does.
using MethodCallHandler = std::function<void(const MethodCall&, std::unique_ptr<MethodResult>)>;

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void success(const ChannelValue& event) = 0;
  virtual void error(const std::string& code, const std::string& message = {}, const ChannelValue& details = {}) = 0;
  virtual void endOfStream() = 0;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // A new listener; the sink replaces any earlier one. An error is reported
  // to the listener.
  virtual std::optional<ChannelError> onListen(const ChannelValue& arguments, std::unique_ptr<EventSink> sink) = 0;
  virtual std::optional<ChannelError> onCancel(const ChannelValue& arguments) = 0;
};

struct EventListener {
  std::function<void(const ChannelValue&)> onEvent;
  std::function<void(const ChannelError&)> onError;
  std::function<void()> onDone;
};

class ChannelMessenger {
 public:
  explicit ChannelMessenger(UiPoster poster);
  ~ChannelMessenger();
  ChannelMessenger(const ChannelMessenger&) = delete;
  ChannelMessenger& operator=(const ChannelMessenger&) = delete;

  struct State;

 private:
  friend class MethodChannel;
  friend class EventChannel;
  std::shared_ptr<State> state_;
};

class MethodChannel {
 public:
  MethodChannel(ChannelMessenger& messenger, std::string name);
  // Removes the handler this channel object installed.
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  // Installs (or, with an empty function, removes) the channel's handler.
  void setMethodCallHandler(MethodCallHandler handler);
  // Calls the other side; `result` (may be null) receives the reply.
  void invokeMethod(const std::string& method, ChannelValue arguments = {},
                    std::unique_ptr<MethodResult> result = nullptr);

 private:
  std::weak_ptr<ChannelMessenger::State> state_;
  std::string name_;
  bool ownsHandler_ = false;
};

// A listener's hold on an event stream; destroying it cancels the stream.
class EventSubscription {
 public:
  EventSubscription() = default;
  ~EventSubscription() { cancel(); }
  EventSubscription(EventSubscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
  EventSubscription& operator=(EventSubscription&& o) noexcept {
    if (this != &o) {
      cancel();
      cancel_ = std::move(o.cancel_);
      o.cancel_ = nullptr;
    }
    return *this;
  }
  void cancel() {
    if (cancel_) {
      auto c = std::move(cancel_);
      cancel_ = nullptr;
      c();
    }
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  friend class EventChannel;
  explicit EventSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  std::function<void()> cancel_;
};

class EventChannel {
 public:
  EventChannel(ChannelMessenger& messenger, std::string name);
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  const std::string& name() const { return name_; }
  // The producing side.
  void setStreamHandler(std::shared_ptr<StreamHandler> handler);
  // The listening side: events reach `listener` until the subscription ends.
  [[nodiscard]] EventSubscription listen(EventListener listener, ChannelValue arguments = {});

 private:
  std::weak_ptr<ChannelMessenger::State> state_;
  std::string name_;
  bool ownsHandler_ = false;
};

// A thread-safe FIFO of tasks for a UI thread that is not a Qt loop (tests,
// tools): post() from anywhere, runPending() on the owning thread.
class TaskQueue {
 public:
  TaskQueue();
  ~TaskQueue();
  UiPoster poster();
  // Runs queued tasks, including those they queue, until none is left;
  // returns how many ran.
  std::size_t runPending();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace ql::channel
