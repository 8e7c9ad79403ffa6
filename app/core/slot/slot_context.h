#pragma once

#include "app/core/slot/file_server_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <string>

namespace ql {

class ErrorNotes;
class SettingsStore;
class TimerSource;

// How a part of a slot's file server reads the slot's state and publishes a
// change of it; the controller owns the state and its watchers.
struct SlotStatePublisher {
  std::function<const FileServerState&()> current;
  std::function<void(const FileServerState::Changes&)> publish;
};

// What each part of a slot's file server is built from, instead of the
// controller itself: the slot, its settings (read and written under the
// slot's id), the state publisher, the timers, the developer notes, and the
// way to run work nobody awaits (counted and recorded by the controller).
// Every pointer outlives the part.
struct SlotContext {
  std::string slotId;
  SettingsStore* settings = nullptr;
  SlotStatePublisher state;
  TimerSource* timers = nullptr;
  ErrorNotes* notes = nullptr;
  std::function<void(QCoro::Task<void>, std::string)> detach;
};

}  // namespace ql
