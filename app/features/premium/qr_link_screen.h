#pragma once

#include "app/core/network/account_link_records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class AppLocalizations;
class BillingApiService;
class OneShotTimer;
class TimerSource;

// Which side of a QR link this machine is.
enum class QrLinkMode {
  signIn,     // no account here: a signed-in device scans and approves
  addDevice,  // signed in here: a new device scans this code
};

struct QrLinkDeps {
  BillingApiService* billing = nullptr;
  TimerSource* timers = nullptr;
  // The active slot's client identifier.
  std::function<std::string()> clientId;
  // This device's name for a sign-in request (never fails).
  std::function<QCoro::Task<QString>(std::string clientId)> deviceName;
  // The catalogue the texts are worded in.
  std::function<const AppLocalizations&()> texts;
};

// The QR link screen: asks the service for a short-lived link code, shows
// it as a QR code with a countdown, and polls every 2 seconds until the
// other device has used it. A sign-in ends with the login handed over
// (`finished`, then `result`); connecting a device ends with its name in
// the success text. A code that expires, by the countdown or by the
// service's word, is replaced by a new one; a refused code or a failed
// request shows its error with the new-code button. The code's secret is
// kept only here, for the life of that code, and goes only into the poll
// request: it is never logged or shown.
//
// At most one poll timer and one countdown timer run; polls do not wait for
// each other. `close` (the screen goes) stops everything, and answers that
// come later change nothing.
class QrLinkViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signIn READ signIn CONSTANT)
  Q_PROPERTY(bool hasCode READ hasCode NOTIFY codeChanged)
  // What the QR code shows.
  Q_PROPERTY(QString payload READ payload NOTIFY codeChanged)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY outcomeChanged)
  Q_PROPERTY(QString successText READ successText NOTIFY outcomeChanged)

 public:
  static constexpr qint64 kPollMs = 2000;
  static constexpr qint64 kTickMs = 1000;

  QrLinkViewModel(QrLinkMode mode, QrLinkDeps deps, QObject* parent = nullptr);
  ~QrLinkViewModel() override;

  QrLinkMode mode() const { return mode_; }
  bool signIn() const { return mode_ == QrLinkMode::signIn; }
  bool hasCode() const { return code_.has_value(); }
  QString payload() const { return code_ ? code_->payload : QString(); }
  int secondsLeft() const { return secondsLeft_; }
  QString errorText() const { return errorText_; }
  QString successText() const { return successText_; }

  // The first code; later calls do nothing.
  Q_INVOKABLE void start();
  // The new-code button: both texts go, then a new code is asked for.
  Q_INVOKABLE void newCode();
  // The screen goes: the timers stop and nothing more happens.
  Q_INVOKABLE void close();

  // The login the screen closed with (sign-in only).
  const std::optional<AppLoginResult>& result() const { return result_; }
  // Whether the poll and countdown timers run.
  bool waiting() const;
  // Code requests and polls under way (tests wait for none).
  int requestsRunning() const { return running_; }

 signals:
  void codeChanged();
  void secondsLeftChanged();
  void outcomeChanged();
  // The screen closes itself with `result`.
  void finished();

 private:
  void requestCode();
  void stopWaiting();
  void startTimers();
  void onTick();
  void pollOnce();
  void onCode(std::uint64_t request, const std::optional<AppLinkCode>& code, const std::exception_ptr& failure);
  void onPoll(const QString& code, const std::optional<AppLinkPoll>& answer);
  void setOutcome(const QString& error, const QString& success);

  const QrLinkMode mode_;
  const std::shared_ptr<const QrLinkDeps> deps_;
  bool started_ = false;
  bool closed_ = false;
  std::optional<AppLinkCode> code_;
  int secondsLeft_ = 0;
  QString errorText_;
  QString successText_;
  std::optional<AppLoginResult> result_;
  std::unique_ptr<OneShotTimer> pollTimer_;
  std::unique_ptr<OneShotTimer> tickTimer_;
  // The latest code request: an older one's answer is dropped.
  std::uint64_t request_ = 0;
  int running_ = 0;
};

}  // namespace ql
