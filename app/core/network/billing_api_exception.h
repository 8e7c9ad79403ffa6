#pragma once

#include "app/core/util/errors.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace ql {

// The one error of the account-service client. `detail` is shown to the user
// as it is; `statusCode` is the HTTP status, absent when no answer arrived.
class BillingApiException : public std::exception {
 public:
  explicit BillingApiException(QString detail, std::optional<int> statusCode = std::nullopt);

  const char* what() const noexcept override { return what_.c_str(); }

  QString detail;
  std::optional<int> statusCode;

 private:
  std::string what_;
};

// An answer that arrived but does not have the shape the caller needs: a list
// endpoint whose body is not a list of objects, a record with a required key
// missing or any key of the wrong type. It is the application's TypeError, so
// callers that handle wrong-typed values in general handle these too.
class BillingFormatError : public TypeError {
 public:
  using TypeError::TypeError;
};

}  // namespace ql
