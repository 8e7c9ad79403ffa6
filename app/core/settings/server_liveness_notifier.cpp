/*
 * Starts from the store's set of dead servers and replaces it with a fresh read after an awaited
 * write, never editing the published copy.
 */
#include "app/core/settings/server_liveness_notifier.h"

namespace ql {

ServerLivenessNotifier::ServerLivenessNotifier(SettingsStore& settings)
    : settings_(settings), state_(settings.getDeadServerIds()) {}

QCoro::Task<void> ServerLivenessNotifier::mark(std::string serverId, bool dead) {
  if (serverId.empty()) co_return;
  co_await settings_.setServerDead(std::move(serverId), dead);
  state_.set(settings_.getDeadServerIds());
}

}  // namespace ql
