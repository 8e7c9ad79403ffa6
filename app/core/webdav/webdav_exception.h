#pragma once

#include <QString>

#include <exception>
#include <optional>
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

}  // namespace ql
