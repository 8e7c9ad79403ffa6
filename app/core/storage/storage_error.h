#pragma once

#include <stdexcept>
#include <string>

namespace ql {

// A value could not be made durable (preferences file or secure storage).
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored value exists but does not have the form its reader requires.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ql
