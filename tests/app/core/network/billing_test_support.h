#pragma once

#include "app/core/network/billing_api_exception.h"
#include "app/core/network/billing_api_service.h"
#include "tests/fakes/account_service/account_service_stand_in.h"
#include "tests/support/thread_exit.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

namespace ql::testing {

using namespace std::chrono_literals;
using Behaviour = fake::AccountServiceStandIn::Behaviour;

// The attempt limit where a test waits for it to pass: short, yet long enough
// for a TLS handshake on a loaded machine under the sanitizers. Tests that do
// not expect a time-out keep the default, far longer limit.
constexpr std::chrono::milliseconds kStallLimit = 2s;

inline void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_app_core_network";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// What a task ended with: its value, or the exception it threw.
template <typename T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr error;

  bool ok() const { return !error; }

  // The BillingApiException the task threw; fails the test when it threw none.
  BillingApiException apiError() const {
    if (!error) {
      ADD_FAILURE() << "expected a BillingApiException, the call succeeded";
      return BillingApiException(QString());
    }
    try {
      std::rethrow_exception(error);
    } catch (const BillingApiException& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "expected a BillingApiException, got: " << e.what();
    }
    return BillingApiException(QString());
  }

  std::string errorText() const {
    if (!error) return "(no error)";
    try {
      std::rethrow_exception(error);
    } catch (const BillingApiException& e) {
      return "BillingApiException: " + e.detail.toStdString();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(unknown)";
  }

  template <typename E>
  bool threw() const {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const E&) {
      return true;
    } catch (...) {
    }
    return false;
  }
};

template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value = std::monostate{};
    } else {
      outcome.value = co_await std::move(task);
    }
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

// Runs the event loop until the task ends.
template <typename T>
Outcome<T> run(QCoro::Task<T> task) {
  return QCoro::waitFor(capture(std::move(task)));
}

// A stand-in with two bases and a client pointed at them (first base primary),
// with its own transport state so tests do not share a confirmed base.
class BillingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    standIn_ = std::make_unique<fake::AccountServiceStandIn>(2);
  }

  void TearDown() override {
    api_.reset();  // abandoned replies go with the client's network manager
    standIn_.reset();
    // Let objects scheduled for deletion (sockets, replies) actually go.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The worker thread of the client's network manager must have really
    // ended (tests/support/thread_exit.h); the next test in this program must
    // not inherit it either.
    EXPECT_TRUE(test::ThreadsGone(test::kNetworkWorkerThread))
        << "a network manager's worker thread outlived its manager";
  }

  BillingApiSettings settings(std::chrono::milliseconds limit = 20s) const {
    BillingApiSettings s;
    s.primaryBase = standIn_->baseUrl(0);
    s.fallbackBase = standIn_->baseUrl(1);
    s.attemptLimit = limit;
    s.testCaCertificates = {standIn_->caCertificate()};
    return s;
  }

  BillingApiService& api(std::chrono::milliseconds limit = 20s) {
    if (!api_) makeApi(settings(limit));
    return *api_;
  }

  BillingApiService& makeApi(BillingApiSettings s) {
    api_ = std::make_unique<BillingApiService>(s, std::make_shared<BillingTransportState>(s.primaryBase));
    return *api_;
  }

  fake::AccountServiceStandIn& standIn() { return *standIn_; }

  // The bases (0 primary, 1 fallback) that received requests for `path`.
  std::multiset<int> frontsFor(const QString& path) const {
    std::multiset<int> fronts;
    for (const auto& r : standIn_->requests()) {
      if (r.path == path) fronts.insert(r.front);
    }
    return fronts;
  }

  std::unique_ptr<fake::AccountServiceStandIn> standIn_;
  std::unique_ptr<BillingApiService> api_;
};

}  // namespace ql::testing
