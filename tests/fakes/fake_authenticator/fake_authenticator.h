#pragma once

#include "app/core/applock/system_authenticator.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace ql::test {

// A scripted system authenticator. The availability answers are plain
// fields (`failing` makes every question throw), given after one turn of the
// event loop or, with `holdQuestions`, once `answerQuestions` is called; a
// prompt answers `confirms` at once, or, with `holdPrompts`, waits until
// `answerPrompt`. Every prompt is recorded with its reason and options.
class FakeAuthenticator final : public QObject, public SystemAuthenticator {
  Q_OBJECT
 public:
  struct Prompt {
    QString reason;
    AuthenticationOptions options;
  };

  bool supported = true;
  bool canCheck = true;
  std::vector<BiometricKind> enrolled;
  bool failing = false;
  bool confirms = true;
  bool holdPrompts = false;
  bool holdQuestions = false;

  QCoro::Task<bool> isDeviceSupported() override;
  QCoro::Task<bool> canCheckBiometrics() override;
  QCoro::Task<std::vector<BiometricKind>> enrolledBiometrics() override;
  QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options) override;

  const std::vector<Prompt>& prompts() const { return prompts_; }
  int questions() const { return questions_; }
  // Questions and prompts asked and not answered yet.
  int inFlight() const { return inFlight_; }
  // Ends the held prompts with `confirmed`.
  void answerPrompt(bool confirmed);
  // Lets the held questions answer.
  void answerQuestions();

 signals:
  void answered(bool confirmed);
  void questionsReleased();

 private:
  QCoro::Task<void> pause();

  std::vector<Prompt> prompts_;
  int questions_ = 0;
  int inFlight_ = 0;
};

}  // namespace ql::test
