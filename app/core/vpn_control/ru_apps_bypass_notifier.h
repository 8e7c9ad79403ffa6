#pragma once

// Programs from the account service's catalogue of Russian applications that
// are installed here follow the Russian traffic target, like Russian
// domains. This holder keeps the automatic part of that list up to date and
// publishes the effective list (automatic plus the user's additions, minus
// the user's removals).

#include "app/core/state/notifier.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ql {

class SettingsServices;

class RuAppsBypassNotifier : public Notifier<std::vector<std::string>> {
 public:
  explicit RuAppsBypassNotifier(SettingsServices& settings);

  // Compares the catalogue with the programs the host lists, updates the
  // automatic list, rewrites the route rules and returns the number of
  // effective Russian applications; -1 when the host cannot list programs
  // (then nothing changes). An unreachable catalogue counts as empty.
  QCoro::Task<int> recompute();
  // The user's own choices from the Russian applications sheet.
  QCoro::Task<void> addApp(std::string identifier, std::int64_t uid);
  QCoro::Task<void> removeApp(std::string identifier);

  // Always members of the automatic list, in this order.
  static const std::vector<std::string>& alwaysAdded();

 private:
  QCoro::Task<int> recomputeStep();
  QCoro::Task<void> addStep(std::string identifier, std::int64_t uid);
  QCoro::Task<void> removeStep(std::string identifier);
  void publishEffective();

  SettingsServices& settings_;
};

}  // namespace ql
