#pragma once
// The outcome of a call that succeeds or fails with an error text. The text
// is whatever the caller logs, shows or sends (wire codes such as
// "update_key_missing" included) and is kept byte for byte. A failure always
// carries a text, so a failure can never read as success the way an empty
// "error text, empty on success" string could.
//
//   Status s = writeFileAtomically(path, bytes);
//   if (!s.ok()) log(s.error());
//
// [[nodiscard]]: a Status that nobody looks at is a compile warning; a call
// whose failure is meant to be ignored says so with (void).

#include <string>
#include <utility>

namespace ql {

class [[nodiscard]] Status {
 public:
  // The text of a failure made from an empty one.
  static constexpr const char* kUnknownError = "unknown error";

  // Success.
  Status() = default;

  // A failure with `error`; an empty text becomes kUnknownError.
  static Status failure(std::string error) {
    Status s;
    s.error_ = error.empty() ? std::string(kUnknownError) : std::move(error);
    return s;
  }

  // From the older "error text, empty on success" form: empty is success.
  static Status fromErrorText(std::string text) {
    Status s;
    s.error_ = std::move(text);
    return s;
  }

  bool ok() const noexcept { return error_.empty(); }
  // The failure's text; empty on success.
  const std::string& error() const noexcept { return error_; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  std::string error_;
};

}  // namespace ql
