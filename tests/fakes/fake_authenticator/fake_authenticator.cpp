#include "tests/fakes/fake_authenticator/fake_authenticator.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <stdexcept>

namespace ql::test {
namespace {

// One turn of the event loop, as a real platform call would take.
// Counts one question or prompt while it is out.
struct Outstanding {
  explicit Outstanding(int& n) : count(n) { ++count; }
  ~Outstanding() { --count; }
  Outstanding(const Outstanding&) = delete;
  Outstanding& operator=(const Outstanding&) = delete;
  int& count;
};

QCoro::Task<void> turn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await timer;
}

}  // namespace

QCoro::Task<void> FakeAuthenticator::pause() {
  if (holdQuestions) {
    co_await qCoro(this, &FakeAuthenticator::questionsReleased);
  } else {
    co_await turn();
  }
}

QCoro::Task<bool> FakeAuthenticator::isDeviceSupported() {
  const Outstanding outstanding(inFlight_);
  ++questions_;
  co_await pause();
  if (failing) throw std::runtime_error("the authenticator failed");
  co_return supported;
}

QCoro::Task<bool> FakeAuthenticator::canCheckBiometrics() {
  const Outstanding outstanding(inFlight_);
  ++questions_;
  co_await pause();
  if (failing) throw std::runtime_error("the authenticator failed");
  co_return canCheck;
}

QCoro::Task<std::vector<BiometricKind>> FakeAuthenticator::enrolledBiometrics() {
  const Outstanding outstanding(inFlight_);
  ++questions_;
  co_await pause();
  if (failing) throw std::runtime_error("the authenticator failed");
  std::vector<BiometricKind> kinds = enrolled;
  co_return kinds;
}

QCoro::Task<bool> FakeAuthenticator::authenticate(QString reason, AuthenticationOptions options) {
  const Outstanding outstanding(inFlight_);
  prompts_.push_back({reason, options});
  if (holdPrompts) {
    const std::optional<bool> confirmed = co_await qCoro(this, &FakeAuthenticator::answered);
    co_return confirmed.value_or(false);
  }
  co_await turn();
  if (failing) throw std::runtime_error("the authenticator failed");
  co_return confirms;
}

void FakeAuthenticator::answerPrompt(bool confirmed) { emit answered(confirmed); }

void FakeAuthenticator::answerQuestions() {
  holdQuestions = false;
  emit questionsReleased();
}

}  // namespace ql::test
