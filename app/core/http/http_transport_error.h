#pragma once

#include <QString>

#include <stdexcept>

namespace ql {

// A failure of the exchange itself (time-outs, broken connections, a closed
// client, an address that is not http or https): the platform's own error
// text, not one of the fixed texts a client shows for a refusal.
class HttpTransportError : public std::runtime_error {
 public:
  enum class Kind { Connect, Timeout, Broken, Closed, Invalid };
  HttpTransportError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace ql
