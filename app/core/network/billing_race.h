#pragma once

#include "app/core/network/billing_attempt.h"

#include <QObject>

#include <memory>

namespace ql {

// Two attempts of one request to both bases at once. The first attempt that
// gets any HTTP answer wins; when both fail, the one that failed last gives the
// error. Whatever arrives after that is dropped.
class BillingRace : public QObject {
  Q_OBJECT
 public:
  BillingRace(std::unique_ptr<BillingAttempt> first, std::unique_ptr<BillingAttempt> second);

  bool isSettled() const { return settled_; }
  // The attempt that won, or null when both failed.
  const BillingAttempt* winner() const { return winner_; }
  // The attempt that failed last; meaningful when there is no winner.
  const BillingAttempt* lastFailed() const { return lastFailed_; }

 signals:
  void settled();

 private:
  void onAttemptDone(const BillingAttempt* attempt);

  std::unique_ptr<BillingAttempt> first_;
  std::unique_ptr<BillingAttempt> second_;
  const BillingAttempt* winner_ = nullptr;
  const BillingAttempt* lastFailed_ = nullptr;
  int failed_ = 0;
  bool settled_ = false;
};

}  // namespace ql
