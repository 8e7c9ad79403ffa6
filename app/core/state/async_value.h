#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace ql {

// The state of a holder whose value is computed and may fail: loading, a
// value, or an error. A failure keeps the previous value (if any) beside the
// error, so a screen can keep showing it.
template <typename T>
struct AsyncValue {
  enum class Status { loading, ready, failed };

  Status status = Status::loading;
  std::optional<T> value;
  std::exception_ptr error;

  static AsyncValue ready(T v) { return {Status::ready, std::move(v), nullptr}; }
  static AsyncValue failed(std::exception_ptr e, std::optional<T> previous = std::nullopt) {
    return {Status::failed, std::move(previous), std::move(e)};
  }

  bool isReady() const { return status == Status::ready; }
  bool hasError() const { return status == Status::failed; }
  // The value, or the error rethrown (std::logic_error while loading).
  const T& valueOrThrow() const {
    if (status == Status::failed) std::rethrow_exception(error);
    if (!value) throw std::logic_error("value still loading");
    return *value;
  }
};

}  // namespace ql
