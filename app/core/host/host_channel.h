#pragma once

#include "app/core/state/observable.h"
#include "app/core/util/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ql {

// Values cross the host channels as QVariant: none (an invalid QVariant or
// nullptr), bool, 64-bit integer, double, QString, QVariantList and
// QVariantMap. Argument maps are looked up by key, so their order does not
// matter in process.

// What one call of a host method ended with, as the host reported it.
struct HostOutcome {
  enum class Kind {
    result,          // an answer, possibly none
    notImplemented,  // the host has no such method
    platformError,   // the host answered with an error code
  };

  Kind kind = Kind::result;
  QVariant value;                  // the result
  QString code;                    // platform error: its code
  std::optional<QString> message;  // platform error: its message
  QVariant details;                // platform error: its details

  static HostOutcome ok(QVariant value = {}) { return {Kind::result, std::move(value), {}, {}, {}}; }
  static HostOutcome missing() { return {Kind::notImplemented, {}, {}, {}, {}}; }
  static HostOutcome error(QString code, std::optional<QString> message = std::nullopt, QVariant details = {}) {
    return {Kind::platformError, {}, std::move(code), std::move(message), std::move(details)};
  }
};

// The method channel to the desktop host ("quilvpn/vpn"). `invoke` answers
// with the outcome and does not throw for anything the host reports.
class HostChannel {
 public:
  virtual ~HostChannel() = default;
  virtual QCoro::Task<HostOutcome> invoke(QString method, QVariantMap args) = 0;
};

// The channel of a windowless entry point ("quilvpn/overlay_action", ...):
// like the host channel, but a call carries one value of any of the codec's
// types ("failed" a text, "started" an integer), not only a map.
class EntryPointChannel {
 public:
  virtual ~EntryPointChannel() = default;
  virtual QCoro::Task<HostOutcome> call(QString method, QVariant argument = {}) = 0;
};

// An event channel from the host ("quilvpn/vpn_status"). Each listener gets
// its own subscription; the host sends its current word to a new listener at
// once, then one event per change.
class HostEventChannel {
 public:
  virtual ~HostEventChannel() = default;
  virtual Subscription listen(std::function<void(const QVariant& event)> onEvent,
                              std::function<void(const HostOutcome& error)> onError, std::function<void()> onDone) = 0;
};

// The failures a wrapper operation passes on, by kind.

// The host does not implement the method.
class NotImplementedError : public std::runtime_error {
 public:
  explicit NotImplementedError(const QString& method)
      : std::runtime_error("no implementation found for method " + method.toStdString()), method(method) {}
  QString method;
};

// The host answered with an error.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(QString code, std::optional<QString> message, QVariant details = {})
      : std::runtime_error(describe(code, message)),
        code(std::move(code)),
        message(std::move(message)),
        details(std::move(details)) {}
  QString code;
  std::optional<QString> message;
  QVariant details;

 private:
  static std::string describe(const QString& code, const std::optional<QString>& message) {
    std::string s = "PlatformError(" + code.toStdString();
    if (message) s += ", " + message->toStdString();
    return s + ")";
  }
};

// The host's answer has another type than the operation expects, or lacks
// a required key (the local error).
class HostResultError : public TypeError {
 public:
  using TypeError::TypeError;
};

// Value checks of the codec's types.
bool isNone(const QVariant& v);
bool isBool(const QVariant& v);
bool isInteger(const QVariant& v);
bool isNumber(const QVariant& v);
bool isText(const QVariant& v);
bool isList(const QVariant& v);
bool isMap(const QVariant& v);

}  // namespace ql
