#pragma once

#include <QCoro/QCoroTask>

namespace ql {

// Brings up the file servers that should run: at start-up (`ensureStarted`,
// not awaited by start-up) and whenever the home screen asks (`kick`, not
// awaited either). The product's is SlotAutostartService; tests of its
// callers use FakeSlotAutostart (tests/fakes/fake_file_server).
class SlotAutostart {
 public:
  virtual ~SlotAutostart() = default;
  // Once per run: clears the running marks an earlier run left, then starts
  // every slot that should run and keeps checking that they do.
  virtual QCoro::Task<void> ensureStarted() = 0;
  // One pass of starting every slot that should run.
  virtual QCoro::Task<void> kick() = 0;
};

}  // namespace ql
