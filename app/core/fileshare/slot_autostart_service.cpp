#include "app/core/fileshare/slot_autostart_service.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"

#include <algorithm>

namespace ql {

SlotAutostartService::SlotAutostartService(FileServerControllers& controllers, RoutingRepository& repo)
    : controllers_(controllers), repo_(repo) {}

QCoro::Task<void> SlotAutostartService::ensureStarted() {
  co_await clearStaleRunning();
  co_await kick();
}

QCoro::Task<void> SlotAutostartService::clearStaleRunning() {
  if (cleared_) co_return;
  cleared_ = true;
  // No mark from an earlier run may claim a server that is not running.
  for (const auto& slot : repo_.listAccountSlots()) co_await repo_.setFor(settings::kFsRunning, slot.clientId, false);
}

SlotAutostartService::Plan SlotAutostartService::plan() {
  Plan p;
  std::vector<std::string> syncing;
  for (const auto& slot : repo_.listAccountSlots()) {
    if (repo_.getFor(settings::kRemoteAccessAutostart, slot.clientId)) p.remoteAutostart.push_back(slot.clientId);
    const FileServerState& s = controllers_.controller(slot.clientId).state();
    if (s.config.isConfigured() && s.config.remoteEnabled && s.syncEnabled) syncing.push_back(slot.clientId);
  }
  const auto add = [&p](const std::string& id) {
    if (std::find(p.startList.begin(), p.startList.end(), id) == p.startList.end()) p.startList.push_back(id);
  };
  for (const auto& id : p.remoteAutostart) add(id);
  for (const auto& id : syncing) add(id);
  add(repo_.getOrCreateClientId());
  return p;
}

QCoro::Task<void> SlotAutostartService::kick() {
  if (kicking_) co_return;
  kicking_ = true;
  try {
    const Plan p = plan();
    // Every slot at once; each start is serialised with its own slot's.
    std::vector<QCoro::Task<void>> starts;
    for (const auto& id : p.startList) {
      FileServerControl& c = controllers_.controller(id);
      if (!c.state().running) starts.push_back(c.start());
    }
    for (auto& s : starts) {
      try {
        co_await s;
      } catch (...) {
        // A slot that cannot start says why in its own state.
      }
    }
  } catch (...) {
  }
  kicking_ = false;
}

}  // namespace ql
