/*
 * Holds the shared base objects and makes the host channel and the billing client on first use.
 * Once made, neither is replaced, so references to them stay valid as long as this object.
 */
#include "app/core/providers/core_services.h"

#include "app/core/network/billing_api_service.h"
#include "app/core/state/detached.h"

#include <stdexcept>

namespace ql {

CoreServices::CoreServices(Options options)
    : options_(std::move(options)),
      errors_(options_.errorLog ? options_.errorLog : std::make_shared<ErrorLog>()),
      hostCalls_(std::make_unique<HostCalls>(errors_)) {
  // With a call table supplied, hostCalls() returns that one and the own table stays unattached.
  if (options_.callTable == nullptr) hostCalls_->attach(options_.calls);
}

CoreServices::~CoreServices() = default;

void CoreServices::runDetached(QCoro::Task<void> task, std::string what) {
  ql::runDetached(std::move(task), std::move(what), errors_);
}

VpnPlatformChannel& CoreServices::vpnPlatformChannel() {
  if (!channel_) {
    // Checked on first use, so a container without host channels can still serve everything else.
    if (!options_.host || !options_.statusEvents) {
      throw std::logic_error("the state container was made without the host channels");
    }
    channel_ = std::make_unique<VpnPlatformChannel>(*options_.host, *options_.statusEvents, errors_);
  }
  return *channel_;
}

BillingApiService& CoreServices::billingApiService() {
  if (!billing_) billing_ = std::make_unique<BillingApiService>(options_.billing, options_.billingState);
  return *billing_;
}

}  // namespace ql
