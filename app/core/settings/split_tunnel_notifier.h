#pragma once

#include "app/core/settings/settings_store.h"
#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"

#include <functional>
#include <string>
#include <vector>

namespace ql {

// The split-tunnel settings as the split-tunnel screen changes them. Each
// change is built on the value the previous change left (changes run in the
// order they were started), stored, published, and then the running tunnel,
// if any, is restarted so the change reaches the engine.
class SplitTunnelNotifier {
 public:
  using State = AsyncValue<SplitTunnelConfig>;
  // Restarts the tunnel when it is connected or connecting; does nothing
  // otherwise (the VPN controller's reapplyIfActive).
  using Reapply = std::function<QCoro::Task<void>()>;

  SplitTunnelNotifier(SettingsStore& settings, Reapply reapplyIfActive);

  // The stored configuration, or the read error (then every change fails
  // before writing, and the stored text stays).
  const Observable<State>& state() const { return state_; }

  QCoro::Task<void> setEnabled(bool enabled);
  QCoro::Task<void> setMode(SplitTunnelMode mode);
  QCoro::Task<void> setPackages(std::vector<std::string> packages);
  QCoro::Task<void> removePackage(std::string package);
  QCoro::Task<void> clear();

 private:
  using Change = std::function<SplitTunnelConfig(const SplitTunnelConfig&)>;
  QCoro::Task<void> change(Change f);
  QCoro::Task<void> storeAndPublish(const Change& f);

  SettingsStore& settings_;
  Reapply reapplyIfActive_;
  Observable<State> state_;
  OperationQueue queue_;
};

}  // namespace ql
