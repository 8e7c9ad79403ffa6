#include "app/core/network/billing_race.h"

namespace ql {

BillingRace::BillingRace(std::unique_ptr<BillingAttempt> first, std::unique_ptr<BillingAttempt> second)
    : first_(std::move(first)), second_(std::move(second)) {
  for (BillingAttempt* attempt : {first_.get(), second_.get()}) {
    connect(attempt, &BillingAttempt::done, this, [this, attempt] { onAttemptDone(attempt); });
  }
}

void BillingRace::onAttemptDone(const BillingAttempt* attempt) {
  if (settled_) return;
  if (attempt->outcome().response) {
    winner_ = attempt;
  } else {
    lastFailed_ = attempt;
    if (++failed_ < 2) return;
  }
  settled_ = true;
  emit settled();
}

}  // namespace ql
