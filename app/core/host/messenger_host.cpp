/*
 * Connects the application's host interfaces to the messenger's channels and converts values
 * between QVariant and ChannelValue. An outgoing call goes through `invokeOnChannel`, where a
 * PromiseResult turns the reply callback into a future that the coroutine awaits. An incoming call
 * on the tray channel goes to the installed handler, and `replyWith` awaits the answer and sends
 * it back. Status events are converted and forwarded to the listener's callbacks.
 */
#include "app/core/host/messenger_host.h"

#include "app/core/state/detached.h"
#include "common/vpn_channel_methods.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QVariantList>

#include <stdexcept>
#include <string>

namespace ql {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// The channels carry no "none" message: an empty one is none.
std::optional<QString> optionalText(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return QString::fromStdString(s);
}

// Completes a promise with the reply; a result destroyed unanswered (the
// messenger went away) fails the call instead of leaving it waiting.
//
// A reply still queued when the application object itself goes is
// destroyed by Qt while it holds its posted-event lock; completing (or
// cancelling) the promise then posts to the awaiting watcher and would wait
// on that lock for ever, so the host could never exit. The promise is kept
// unanswered instead: nothing can run any more to await it.
class PromiseResult final : public channel::MethodResult {
 public:
  explicit PromiseResult(std::shared_ptr<QPromise<HostOutcome>> promise) : promise_(std::move(promise)) {}
  ~PromiseResult() override {
    if (done_) return;
    if (QCoreApplication::instance() == nullptr) {
      // The heap copy holds a reference for good, because an unfinished QPromise cancels its
      // future when it is destroyed.
      new std::shared_ptr<QPromise<HostOutcome>>(std::move(promise_));  // kept to the end of the process
      return;
    }
    promise_->setException(std::make_exception_ptr(std::runtime_error("the host channel closed without a reply")));
    promise_->finish();
  }

 protected:
  void successImpl(const channel::ChannelValue& value) override { settle(HostOutcome::ok(fromChannelValue(value))); }
  void errorImpl(const std::string& code, const std::string& message, const channel::ChannelValue& details) override {
    settle(HostOutcome::error(QString::fromStdString(code), optionalText(message), fromChannelValue(details)));
  }
  void notImplementedImpl() override { settle(HostOutcome::missing()); }

 private:
  void settle(HostOutcome outcome) {
    // The first answer wins; a later one is dropped, since the promise is already finished. The
    // flag also tells the destructor that nothing is left to fail.
    if (done_) return;
    done_ = true;
    promise_->addResult(std::move(outcome));
    promise_->finish();
  }
  std::shared_ptr<QPromise<HostOutcome>> promise_;
  bool done_ = false;
};

// Sends the answer of one host call back on its channel.
QCoro::Task<void> replyWith(QCoro::Task<HostOutcome> answer, std::unique_ptr<channel::MethodResult> result) {
  HostOutcome outcome;
  try {
    outcome = co_await std::move(answer);
  } catch (const std::exception& e) {
    outcome = HostOutcome::error(QStringLiteral("error"), QString::fromUtf8(e.what()));
  } catch (...) {
    outcome = HostOutcome::error(QStringLiteral("error"), QStringLiteral("unknown error"));
  }
  switch (outcome.kind) {
    case HostOutcome::Kind::notImplemented:
      result->notImplemented();
      break;
    case HostOutcome::Kind::platformError: {
      // Stays null if the conversion throws, so the code and message still reach the host.
      channel::ChannelValue details;
      try {
        details = toChannelValue(outcome.details);
      } catch (const std::exception&) {
        // Details of a type the channel cannot carry are left out.
      }
      result->error(utf8(outcome.code), utf8(outcome.message.value_or(QString())), details);
      break;
    }
    case HostOutcome::Kind::result: {
      channel::ChannelValue value;
      try {
        // Converted before `success` is called, so a value without a channel form is answered with
        // one error and nothing else.
        value = toChannelValue(outcome.value);
      } catch (const std::exception& e) {
        result->error("error", e.what());
        break;
      }
      result->success(value);
      break;
    }
  }
}

}  // namespace

// Recurses into lists and maps, so a single element of an unsupported type makes the entire
// conversion throw std::invalid_argument.
channel::ChannelValue toChannelValue(const QVariant& v) {
  using channel::ChannelValue;
  if (isNone(v)) return ChannelValue();
  switch (v.typeId()) {
    case QMetaType::Bool:
      return ChannelValue(v.toBool());
    case QMetaType::Int:
      return ChannelValue(static_cast<std::int32_t>(v.toInt()));
    // An unsigned 32-bit value is widened to 64 bits because its upper half does not fit a signed
    // 32-bit one: 3000000000 would turn negative.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      return ChannelValue(static_cast<std::int64_t>(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return ChannelValue(v.toDouble());
    case QMetaType::QString:
      return ChannelValue(utf8(v.toString()));
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return ChannelValue(channel::ChannelBytes(b.begin(), b.end()));
    }
    // `toList` turns a QStringList into a list of QString variants, so both list types share this
    // path.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      channel::ChannelList list;
      for (const QVariant& e : v.toList()) list.push_back(toChannelValue(e));
      return ChannelValue(std::move(list));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      channel::ChannelMap map;
      const QVariantMap m = v.toMap();
      for (auto it = m.begin(); it != m.end(); ++it)
        map.emplace(ChannelValue(utf8(it.key())), toChannelValue(it.value()));
      return ChannelValue(std::move(map));
    }
    default:
      // Nothing the application sends has another type; say so rather than
      // sending a value the host cannot read.
      throw std::invalid_argument(std::string("no channel form for a value of type ") + v.typeName());
  }
}

// Reverses `toChannelValue`, with null becoming an invalid QVariant. The round trip does not
// restore each container type: a QStringList comes back as a QVariantList, which is why
// `argumentValue` exists.
QVariant fromChannelValue(const channel::ChannelValue& v) {
  if (v.isNull()) return QVariant();
  if (auto b = v.get<bool>()) return QVariant(*b);
  if (auto i = v.get<std::int32_t>()) return QVariant(static_cast<int>(*i));
  if (auto l = v.get<std::int64_t>()) return QVariant::fromValue<qint64>(*l);
  if (auto d = v.get<double>()) return QVariant(*d);
  if (auto s = v.get<std::string>()) return QVariant(QString::fromStdString(*s));
  if (auto bytes = v.get<channel::ChannelBytes>()) {
    return QVariant(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
  }
  if (auto list = v.get<channel::ChannelList>()) {
    QVariantList out;
    for (const auto& e : *list) out.push_back(fromChannelValue(e));
    return out;
  }
  if (auto map = v.get<channel::ChannelMap>()) {
    QVariantMap out;
    for (const auto& [key, value] : *map) {
      // Keys are texts on these channels; another key keeps its text form.
      const QVariant k = fromChannelValue(key);
      out.insert(k.toString(), fromChannelValue(value));
    }
    return out;
  }
  return QVariant();
}

namespace {

// Differs from `fromChannelValue` in its treatment of lists, also those held in maps: ["a", "b"]
// becomes a QStringList. For ["a", 1] the second element clears `texts`, and the list falls
// through to become a QVariantList, as an empty list does. Lists nested in a list are not given
// the QStringList form.
QVariant argumentValue(const channel::ChannelValue& v) {
  if (const auto* list = v.get<channel::ChannelList>(); list != nullptr && !list->empty()) {
    QStringList texts;
    for (const auto& e : *list) {
      const auto* s = e.get<std::string>();
      if (s == nullptr) {
        texts.clear();
        break;
      }
      texts << QString::fromStdString(*s);
    }
    if (!texts.isEmpty()) return texts;
  }
  if (const auto* map = v.get<channel::ChannelMap>()) {
    QVariantMap out;
    for (const auto& [key, value] : *map) out.insert(fromChannelValue(key).toString(), argumentValue(value));
    return out;
  }
  return fromChannelValue(v);
}

}  // namespace

// A value that is not a map gives an empty argument map, because `toMap` has nothing to convert.
QVariantMap hostArguments(const channel::ChannelValue& args) { return argumentValue(args).toMap(); }

// Uses `channel` only before the first suspension; afterwards the frame needs just the future. An
// argument without a channel form throws before anything is sent, and the awaiting caller receives
// that exception.
QCoro::Task<HostOutcome> invokeOnChannel(channel::MethodChannel& channel, QString method, QVariant argument) {
  auto promise = std::make_shared<QPromise<HostOutcome>>();
  // The promise is started and its future taken before the send, so even a reply given inside
  // `invokeMethod` is found by the await below.
  promise->start();
  QFuture<HostOutcome> reply = promise->future();
  channel.invokeMethod(utf8(method), toChannelValue(argument), std::make_unique<PromiseResult>(promise));
  co_await reply;
  co_return reply.result();  // rethrows the failure of a reply that never came
}

MessengerEntryChannel::MessengerEntryChannel(channel::ChannelMessenger& messenger, std::string name)
    : channel_(std::make_unique<channel::MethodChannel>(messenger, std::move(name))) {}

MessengerEntryChannel::~MessengerEntryChannel() = default;

QCoro::Task<HostOutcome> MessengerEntryChannel::call(QString method, QVariant argument) {
  return invokeOnChannel(*channel_, std::move(method), std::move(argument));
}

MessengerHost::MessengerHost(channel::ChannelMessenger& messenger)
    : messenger_(messenger),
      methods_(std::make_unique<channel::MethodChannel>(messenger, std::string(channel::kVpnChannel))),
      status_(std::make_unique<channel::EventChannel>(messenger, std::string(channel::kVpnStatusChannel))) {}

MessengerHost::~MessengerHost() = default;

QCoro::Task<HostOutcome> MessengerHost::invoke(QString method, QVariantMap args) {
  return invokeOnChannel(*methods_, std::move(method), QVariant(std::move(args)));
}

Subscription MessengerHost::listen(std::function<void(const QVariant&)> onEvent,
                                   std::function<void(const HostOutcome&)> onError, std::function<void()> onDone) {
  channel::EventListener listener;
  listener.onEvent = [onEvent = std::move(onEvent)](const channel::ChannelValue& v) {
    // Each of the three callbacks may be empty; calling an empty std::function would throw
    // std::bad_function_call.
    if (onEvent) onEvent(fromChannelValue(v));
  };
  listener.onError = [onError = std::move(onError)](const channel::ChannelError& e) {
    if (onError) {
      onError(HostOutcome::error(QString::fromStdString(e.code), optionalText(e.message), fromChannelValue(e.details)));
    }
  };
  listener.onDone = [onDone = std::move(onDone)] {
    if (onDone) onDone();
  };
  // The closure owns the channel subscription through a shared pointer, which keeps the closure
  // copyable; ending the returned Subscription cancels the listening.
  auto held = std::make_shared<channel::EventSubscription>(status_->listen(std::move(listener)));
  return Subscription([held] { held->cancel(); });
}

void MessengerHost::setCallHandler(CallHandler handler) {
  // An empty handler destroys the tray channel object, and the next non-empty one creates it
  // again. Replacing one handler by another keeps the object.
  if (!handler) {
    calls_.reset();
    return;
  }
  if (!calls_) calls_ = std::make_unique<channel::MethodChannel>(messenger_, std::string(channel::kTrayChannel));
  calls_->setMethodCallHandler(
      [handler = std::move(handler)](const channel::MethodCall& call, std::unique_ptr<channel::MethodResult> result) {
        // Arguments that are null or not a map reach the handler as an empty map through `toMap`.
        const QVariant args = fromChannelValue(call.arguments);
        QCoro::Task<HostOutcome> answer = handler(QString::fromStdString(call.method), args.toMap());
        // This callback may return before the answer is ready, so `replyWith` takes `result` along
        // and replies whenever the handler's task ends.
        runDetached(replyWith(std::move(answer), std::move(result)), "answering the host's " + call.method);
      });
}

}  // namespace ql
