#pragma once

#include "app/core/host/host_calls.h"
#include "app/core/host/host_channel.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/network/billing_api_settings.h"
#include "app/core/state/clock.h"
#include "app/core/state/error_log.h"
#include "app/core/state/timer_source.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

namespace ql {

class BillingApiService;
class BillingTransportState;

// What every feature builds on: the error log, the desktop host's channel,
// the account service's client, the clock and the timers. Made first by the
// state container; the feature containers take it as their lowest part.
class CoreServices {
 public:
  struct Options {
    HostChannel* host = nullptr;               // "quilvpn/vpn"
    HostEventChannel* statusEvents = nullptr;  // "quilvpn/vpn_status"
    BillingApiSettings billing;
    // The account client's base choice and shared reads; the process-wide
    // one when empty.
    std::shared_ptr<BillingTransportState> billingState;
    Clock* clock = nullptr;         // the system clock when empty
    TimerSource* timers = nullptr;  // Qt timers when empty
    // Where the host's own calls arrive ("quilvpn/tray"); none in tests
    // that do not call the application.
    HostCallReceiver* calls = nullptr;
    // A table of host calls made before the container (start-up's, so links
    // that come early are kept); when given, `calls` is not used.
    HostCalls* callTable = nullptr;
    // The run's error log (start-up makes it first, for the error
    // reporter); a log of the container's own when empty.
    std::shared_ptr<ErrorLog> errorLog;
  };

  explicit CoreServices(Options options);
  ~CoreServices();
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

  ErrorLog& errorLog() { return *errors_; }
  // The same log as the notes seam of background file work.
  std::shared_ptr<ErrorLog> errorLogHandle() { return errors_; }
  // Runs a task nobody waits for; its failure goes to the error log.
  void runDetached(QCoro::Task<void> task, std::string what);

  // Throws std::logic_error when made without the host channels.
  VpnPlatformChannel& vpnPlatformChannel();
  // The raw method channel, for callers that read the host's outcome
  // themselves (the tray pushes); null without one.
  HostChannel* hostChannel() { return options_.host; }
  // The host's calls on "quilvpn/tray": whoever answers a method registers
  // it here (`on`).
  HostCalls& hostCalls() { return options_.callTable ? *options_.callTable : *hostCalls_; }
  BillingApiService& billingApiService();
  Clock& clock() { return options_.clock ? *options_.clock : SystemClock::instance(); }
  TimerSource& timers() { return options_.timers ? *options_.timers : QtTimerSource::instance(); }

 private:
  Options options_;
  std::shared_ptr<ErrorLog> errors_;
  std::unique_ptr<HostCalls> hostCalls_;
  std::unique_ptr<BillingApiService> billing_;
  std::unique_ptr<VpnPlatformChannel> channel_;
};

}  // namespace ql
