#pragma once

#include "app/core/applock/app_lock_controller.h"
#include "app/core/state/observable.h"
#include "app/features/applock/biometrics_means.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class ErrorLog;
class LocalizationScope;
class PinDialogs;

// The view-model of the lock settings page ("/app-lock",
// AppLockSettingsPage.qml): the PIN switch, changing the PIN, the idle
// timeout, the system authenticator's switch and "Lock now". Every change
// goes through the controller; the page follows the controller's state.
//
// Turning the lock off and changing the PIN both ask for the current PIN
// first; a wrong one (or one refused while wrong entries back off) is
// said on `screen` and changes nothing. One operation at a time
// (`busy`). Storage failures go to the error log.
class AppLockSettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
  Q_PROPERTY(int timeoutMinutes READ timeoutMinutes NOTIFY changed)
  Q_PROPERTY(QString timeoutLabel READ timeoutLabel NOTIFY changed)
  Q_PROPERTY(bool biometricsEnabled READ biometricsEnabled NOTIFY changed)
  Q_PROPERTY(bool biometricsAvailable READ biometricsAvailable NOTIFY changed)
  Q_PROPERTY(QString biometricsHint READ biometricsHint NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  struct Options {
    BiometricsPlatform platform = runningBiometricsPlatform();
    std::weak_ptr<ErrorLog> errors;
  };

  AppLockSettingsModel(AppLockController& controller, PinDialogs& dialogs, LocalizationScope& texts, Options options,
                       QObject* parent = nullptr);
  ~AppLockSettingsModel() override;

  bool hasPin() const { return controller_.hasPin(); }
  int timeoutMinutes() const { return static_cast<int>(controller_.state().timeoutMinutes); }
  QString timeoutLabel() const;
  bool biometricsEnabled() const { return controller_.state().biometricsEnabled; }
  bool biometricsAvailable() const { return biometricsAvailable_; }
  QString biometricsHint() const;
  bool busy() const { return busy_; }

  // The text for a timeout value: "Only manually and when minimised" for 0,
  // "After an hour" for 60, "After n minutes" otherwise.
  Q_INVOKABLE QString timeoutText(int minutes) const;

  // The page was built: asks the authenticator whether the biometrics row
  // can be shown (hidden until it answers yes).
  Q_INVOKABLE void pageShown();
  // On: asks a new PIN and sets it. Off: asks the current PIN and removes
  // the lock with it.
  Q_INVOKABLE void switchLock(bool on);
  // Asks the current PIN, then a new one.
  Q_INVOKABLE void changePin();
  Q_INVOKABLE void chooseTimeout(int minutes);
  Q_INVOKABLE void switchBiometrics(bool on);
  Q_INVOKABLE void lockNow();

  // A new PIN the secure store did not take: the page says why (the lock
  // stays as it was); the failure still goes on to the error log.
  void reportSaveFailure(const std::exception_ptr& error);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void changed();

 private:
  ScreenChannel screen_{this};
  QCoro::Task<void> turnOn();
  QCoro::Task<void> turnOff();
  QCoro::Task<void> change();
  // The current PIN, checked: true when it matches; otherwise the page is
  // told why (and false).
  QCoro::Task<bool> currentPinConfirmed(QString title, QString confirm);
  void run(QCoro::Task<void> task, std::string what);
  void reportWrongPin();

  AppLockController& controller_;
  PinDialogs& dialogs_;
  QPointer<LocalizationScope> texts_;
  Options options_;
  Subscription watching_;
  bool biometricsAvailable_ = false;
  int builds_ = 0;
  bool busy_ = false;
};

}  // namespace ql
