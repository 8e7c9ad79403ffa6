#pragma once

#include <stdexcept>
#include <string>

// FormatError (a stored value whose form its reader refuses) is the one
// application-wide class shared with the parsers.
#include "app/core/util/errors.h"

namespace ql {

// A value could not be made durable (preferences file or secure storage).
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ql
