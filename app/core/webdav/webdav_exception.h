#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace ql {

// A failure the screens show to the user unchanged, with the HTTP status
// where one caused it (callers tell refusals apart by it).
class WebDavException : public std::exception {
 public:
  WebDavException(QString message, std::optional<int> status = std::nullopt)
      : message_(std::move(message)), status_(status), what_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  std::optional<int> status() const { return status_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::optional<int> status_;
  std::string what_;
};

// A failure of the exchange itself (time-outs, broken connections, a closed
// client, an address that is not http or https): the platform's own error
// text, not one of the fixed texts above.
class HttpTransportError : public std::runtime_error {
 public:
  enum class Kind { Connect, Timeout, Broken, Closed, Invalid };
  HttpTransportError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace ql
