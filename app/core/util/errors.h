#pragma once

#include <stdexcept>
#include <string>

namespace ql {

// Input text or a stored value is malformed. what() is the message as it may
// be shown to the user (the parsers' fixed texts are exactly this).
//
// A decoding error about one key of a typed object also carries that key and
// the type name (for example key "runtimeType", type "Server").
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message) : std::runtime_error(message) {}
  FormatError(std::string key, std::string typeName, const std::string& message)
      : std::runtime_error(message), key_(std::move(key)), typeName_(std::move(typeName)) {}

  const std::string& key() const { return key_; }
  const std::string& typeName() const { return typeName_; }

 private:
  std::string key_;
  std::string typeName_;
};

// A stored JSON value has the wrong type for its field (a string where an
// integer belongs, a missing required key, ...).
class TypeError : public std::runtime_error {
 public:
  explicit TypeError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ql
