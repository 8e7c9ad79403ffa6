#pragma once

#include <memory>

namespace ql {

// Asks a running sync to stop at its next step. Shared between whoever
// starts the sync and the sync itself; used on the event loop's thread.
class SyncCancel {
 public:
  static std::shared_ptr<SyncCancel> make() { return std::make_shared<SyncCancel>(); }
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_ = false;
};

}  // namespace ql
