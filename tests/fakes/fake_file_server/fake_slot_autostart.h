#pragma once

#include "app/core/fileshare/slot_autostart.h"

namespace ql::test {

// Counts the calls of the slot autostart; starts nothing.
class FakeSlotAutostart final : public SlotAutostart {
 public:
  QCoro::Task<void> ensureStarted() override {
    ++ensureStartedCalls;
    co_return;
  }
  QCoro::Task<void> kick() override {
    ++kickCalls;
    co_return;
  }
  int ensureStartedCalls = 0;
  int kickCalls = 0;
};

}  // namespace ql::test
