#pragma once

#include "app/core/fileshare/slot_autostart.h"
#include "app/core/network/billing_records.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

class Clock;
class FileServerControllers;
class OneShotTimer;
class SettingsStore;
class TimerSource;
class VpnPlatformChannel;

// What the autostart runs on beyond the controllers and the settings store;
// everything has a default.
struct SlotAutostartOptions {
  const Clock* clock = nullptr;   // null: the system clock
  TimerSource* timers = nullptr;  // null: Qt timers
  // The desktop host: the wait for a headless engine and the remote
  // overlay's refresh; null: neither.
  VpnPlatformChannel* host = nullptr;
  // A slot's account from the account service; empty: accounts are not
  // refreshed.
  std::function<QCoro::Task<BillingAccount>(std::string slotId)> fetchAccount;
};

// The product's slot autostart: brings up the file servers of the slots that
// should serve (those whose remote access starts with the program, those
// that sync through remote access, and the active slot), switches remote
// access on once per run for the first kind, refreshes every slot's account
// at most every 120 s, and keeps checking: on a back-off while something is
// not up, every 60 s once it is.
class SlotAutostartService final : public SlotAutostart {
 public:
  static constexpr std::array<qint64, 7> kBackoffSeconds{2, 3, 5, 8, 13, 20, 30};
  static constexpr qint64 kSettledSeconds = 60;
  static constexpr qint64 kAccountRefreshMs = 120'000;
  static constexpr qint64 kHeadlessWaitMs = 10'000;
  static constexpr qint64 kHeadlessPollMs = 200;

  SlotAutostartService(FileServerControllers& controllers, SettingsStore& repo, SlotAutostartOptions options = {});
  ~SlotAutostartService() override;

  // Waits for a headless engine to go, clears the running marks an earlier
  // run left (once), kicks, and keeps re-checking from then on.
  QCoro::Task<void> ensureStarted() override;
  // One pass of starting; a kick while another runs returns at once.
  QCoro::Task<void> kick() override;

  struct Plan {
    std::vector<std::string> remoteAutostart;  // slots whose remote access starts with the program
    std::vector<std::string> startList;        // slots to start, in order, each once
    bool operator==(const Plan&) const = default;
  };
  // Reading a slot's state makes that slot's controller.
  Plan plan();

  // Everything the last plan asked for is up.
  bool settled();
  // The delay of the retry timer now set; none when none is set.
  std::optional<qint64> retryDelayMs() const { return retryDelayMs_; }
  // Slots whose remote access this service switched on in this run.
  const std::set<std::string>& raised() const { return raised_; }

 private:
  QCoro::Task<void> awaitHeadlessGone();
  QCoro::Task<void> clearStaleRunning();
  QCoro::Task<void> raise(std::string slotId, bool remote);
  QCoro::Task<void> syncSlotAccounts();
  QCoro::Task<void> syncSlotAccount(std::string slotId);
  QCoro::Task<void> sleep(qint64 ms);
  void scheduleRetry();
  qint64 nowMs() const;
  TimerSource& timers();

  FileServerControllers& controllers_;
  SettingsStore& repo_;
  SlotAutostartOptions options_;
  bool cleared_ = false;
  bool kicking_ = false;
  std::unique_ptr<OneShotTimer> retryTimer_;
  std::optional<qint64> retryDelayMs_;
  std::size_t attempt_ = 0;
  std::optional<qint64> lastAccountRefresh_;
  std::set<std::string> raised_;
  Plan lastPlan_;
  // Ends with the service: a kick under way stops at its next wait.
  Lifetime life_;
};

}  // namespace ql
