#pragma once

#include "app/core/settings/settings_store.h"
#include "app/core/state/observable.h"

#include <set>
#include <string>

namespace ql {

// Publishes the ids of the servers that count as dead. The set is computed
// when the notifier is made and after each mark, not as time passes; a reader
// that needs the answer for this moment asks the settings store itself.
class ServerLivenessNotifier {
 public:
  explicit ServerLivenessNotifier(SettingsStore& settings);

  const Observable<std::set<std::string>>& state() const { return state_; }

  // Records the mark, waits for it, then publishes the dead set. An empty id
  // does nothing.
  QCoro::Task<void> mark(std::string serverId, bool dead);

 private:
  SettingsStore& settings_;
  Observable<std::set<std::string>> state_;
};

}  // namespace ql
