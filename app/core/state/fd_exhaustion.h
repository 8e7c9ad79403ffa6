#pragma once

#include "app/core/state/monotonic_clock.h"

#include <QtGlobal>

#include <optional>
#include <string>
#include <system_error>

namespace ql {

// What the application remembers of file-descriptor exhaustion: the process
// cannot open another socket or read another folder, and only a restart
// cures that. Background work reports it through ErrorNotes::noteIfFdExhaustion;
// the file-server controller looks at `pendingRestart` on its health tick,
// takes the place and the count, clears the detection and asks AppRestarter
// for a restart.
class FdExhaustion {
 public:
  // A detection stays "pending" this long.
  static constexpr qint64 kPendingMs = 300'000;

  explicit FdExhaustion(const MonotonicClock& clock = SteadyClock::instance()) : clock_(&clock) {}

  // Whether the error means the process ran out of descriptors or socket
  // buffers (EMFILE, ENFILE, ENOBUFS, or a message that says so).
  static bool looksLike(const std::error_code& error, const std::string& text);

  // Records a detection at `where`; returns the count of this run.
  int recordDetection(std::string where);

  // True while the last detection is less than 300 s old.
  bool pendingRestart() const;
  const std::string& lastWhere() const { return lastWhere_; }
  int count() const { return count_; }
  // Forgets the time and place of the last detection (the count stays).
  void clear();

 private:
  const MonotonicClock* clock_;
  std::optional<qint64> lastAt_;
  std::string lastWhere_;
  int count_ = 0;
};

// The note written for the count-th detection in this run.
std::string fdExhaustionNote(const std::string& errorText, int count);

}  // namespace ql
