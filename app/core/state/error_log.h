#pragma once

#include "app/core/state/error_notes.h"
#include "app/core/state/fd_exhaustion.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>

namespace ql {

// The application's record of asynchronous failures that nobody waited for:
// a fire-and-forget store write, the status stream's first query, a
// background update. Each entry is also written to the log. The error
// reporter of the shell attaches a sink to add its own handling. It is also
// the notes seam of background file work.
class ErrorLog final : public ErrorNotes {
 public:
  struct Entry {
    enum class Kind {
      Failure,  // an operation nobody awaited failed: `what` names it
      Note,     // a developer note: `what` is its place
    };
    std::string what;     // which operation failed, or where the note comes from
    std::string message;  // the exception's text, or the note
    Kind kind = Kind::Failure;
  };
  using Sink = std::function<void(const Entry&)>;

  explicit ErrorLog(std::size_t capacity = 200, const MonotonicClock& clock = SteadyClock::instance())
      : capacity_(capacity), fdExhaustion_(clock) {}

  void record(std::string what, std::exception_ptr error);
  void record(std::string what, std::string message);

  // ErrorNotes: a note is an entry named by its place. Descriptor
  // exhaustion is remembered in fdExhaustion() and noted with its count.
  void note(const std::string& text, const std::string& where) override;
  bool noteIfFdExhaustion(const std::error_code& error, const std::string& text, const std::string& where) override;

  FdExhaustion& fdExhaustion() { return fdExhaustion_; }

  // The newest entries, oldest first (at most the capacity).
  const std::deque<Entry>& entries() const { return entries_; }
  void setSink(Sink sink) { sink_ = std::move(sink); }

 private:
  void add(Entry entry);

  std::size_t capacity_;
  std::deque<Entry> entries_;
  Sink sink_;
  FdExhaustion fdExhaustion_;
};

// The text of an exception for logs ("unknown error" for a non-standard one).
std::string describeError(std::exception_ptr error);

}  // namespace ql
