#pragma once

#include "app/core/fileshare/slot_autostart.h"

#include <string>
#include <vector>

namespace ql {

class FileServerControllers;
class RoutingRepository;

// The product's slot autostart. For now it starts servers only: the slots
// whose remote access starts with the program, the slots that sync through
// the relay, then the active slot, each once. Switching remote access on
// for the autostart slots, the account refresh, the remote overlay and the
// retry timer come with remote access.
class SlotAutostartService final : public SlotAutostart {
 public:
  SlotAutostartService(FileServerControllers& controllers, RoutingRepository& repo);

  QCoro::Task<void> ensureStarted() override;
  QCoro::Task<void> kick() override;

  struct Plan {
    std::vector<std::string> remoteAutostart;  // slots whose remote access starts with the program
    std::vector<std::string> startList;        // slots to start, in order, each once
    bool operator==(const Plan&) const = default;
  };
  // Reading a slot's state makes that slot's controller.
  Plan plan();

 private:
  QCoro::Task<void> clearStaleRunning();

  FileServerControllers& controllers_;
  RoutingRepository& repo_;
  bool cleared_ = false;
  bool kicking_ = false;
};

}  // namespace ql
