#pragma once

#include "app/core/applock/app_lock_controller.h"
#include "app/core/state/observable.h"
#include "app/core/state/timer_source.h"
#include "app/features/applock/app_lifecycle.h"
#include "app/features/applock/biometrics_means.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ql {

class LocalizationScope;

// The view-model of the gate in front of the application's screens
// (AppLockGate.qml) and of its lock screen (AppLockScreen.qml).
//
// The gate shows, in this order: a progress view until the lock has
// loaded; the failure view (Retry loads again) after a failed load; the
// lock screen while the lock blocks the application; else the content,
// built afresh each time the lock opens. It turns the application's
// lifecycle into `lock` (hidden, paused, detached) and `noteActivity`
// (resumed), checks for inactivity every `checkEveryMs` (also while
// locked: the lock ignores it then), and counts every press, wheel turn
// and key over the content as activity without taking the event; a
// pointer moving without a press is no activity.
//
// The lock screen's state starts afresh each time it is shown
// (`lockScreenShown`): no error, biometrics unknown until the
// authenticator answers (asked once), no attempt running. Answers that
// come after the screen went are dropped.
class AppLockGateModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by AppLockScreens")
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
  Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
  Q_PROPERTY(bool showLockScreen READ showLockScreen NOTIFY changed)
  Q_PROPERTY(bool showContent READ showContent NOTIFY changed)
  Q_PROPERTY(QString pinError READ pinError NOTIFY lockScreenChanged)
  Q_PROPERTY(bool checkingPin READ checkingPin NOTIFY lockScreenChanged)
  Q_PROPERTY(bool showBiometrics READ showBiometrics NOTIFY lockScreenChanged)
  Q_PROPERTY(bool biometricAttemptRunning READ biometricAttemptRunning NOTIFY lockScreenChanged)

 public:
  struct Options {
    TimerSource* timers = nullptr;      // Qt timers when empty
    AppLifecycle* lifecycle = nullptr;  // none: no lifecycle locks
    BiometricsPlatform platform = runningBiometricsPlatform();
    qint64 checkEveryMs = 10'000;
  };

  AppLockGateModel(AppLockController& controller, LocalizationScope& texts, Options options, QObject* parent = nullptr);
  ~AppLockGateModel() override;

  bool loaded() const { return controller_.state().loaded; }
  bool loadFailed() const { return controller_.state().loadFailed; }
  bool retrying() const { return retrying_; }
  bool showLockScreen() const;
  bool showContent() const;
  QString pinError() const;
  bool checkingPin() const { return checkingPin_; }
  bool showBiometrics() const;
  bool biometricAttemptRunning() const { return biometricRunning_; }

  // Loads the lock again (the failure view's button); one load at a time.
  Q_INVOKABLE void retry();
  // Counts presses, wheel turns and keys reaching `window` (the view's
  // QQuickWindow) as activity while the content is shown.
  Q_INVOKABLE void watchWindow(QObject* window);

  Q_INVOKABLE void lockScreenShown();
  Q_INVOKABLE void lockScreenGone();
  // Checks the PIN as typed (the lock trims it). A wrong one emits
  // `pinRejected` (the screen empties and focuses the field), then shows
  // the error: "Wrong PIN", or the wait while entries are refused.
  Q_INVOKABLE void submitPin(const QString& text);
  Q_INVOKABLE void clearPinError();
  // One system prompt at a time; a refusal shows nothing.
  Q_INVOKABLE void unlockByBiometrics();

 signals:
  void changed();
  void lockScreenChanged();
  void pinRejected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class PinError { none, wrong, wait };

  void onLifecycle(AppLifecycleState state);
  void armTimer();
  QCoro::Task<bool> checkPinSafely(QString text);

  AppLockController& controller_;
  QPointer<LocalizationScope> texts_;
  Options options_;
  std::unique_ptr<OneShotTimer> timer_;
  Subscription watching_;
  QPointer<QObject> window_;

  bool retrying_ = false;
  int screen_ = 0;  // the lock screen shown now; 0 while none is
  int screens_ = 0;
  PinError pinError_ = PinError::none;
  qint64 pinWaitSeconds_ = 0;
  bool checkingPin_ = false;
  bool biometricsAvailable_ = false;
  bool biometricRunning_ = false;
};

}  // namespace ql
