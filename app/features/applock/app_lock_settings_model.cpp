#include "app/features/applock/app_lock_settings_model.h"

#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/features/applock/pin_dialogs.h"
#include "app/l10n/catalogue/localization_scope.h"

#include <exception>
#include <utility>

namespace ql {
namespace {

// Clears the page's busy flag when an operation ends, however it ends, and
// hands a failure on to the error log.
QCoro::Task<void> finishing(QCoro::Task<void> task, std::function<void()> done) {
  std::exception_ptr failure;
  try {
    co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  done();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

AppLockSettingsModel::AppLockSettingsModel(AppLockController& controller, PinDialogs& dialogs, LocalizationScope& texts,
                                           Options options, QObject* parent)
    : QObject(parent), controller_(controller), dialogs_(dialogs), texts_(&texts), options_(std::move(options)) {
  watching_ = controller_.watch([this](const AppLockState&) { emit changed(); });
  connect(&texts, &LocalizationScope::changed, this, &AppLockSettingsModel::changed);
}

AppLockSettingsModel::~AppLockSettingsModel() = default;

QString AppLockSettingsModel::timeoutText(int minutes) const {
  if (!texts_) return {};
  const AppLocalizations& l10n = texts_->catalogue();
  if (minutes == 0) return l10n.privTimeoutNeverHint();
  if (minutes == 60) return l10n.privTimeoutHour();
  return l10n.privTimeoutMin(minutes);
}

QString AppLockSettingsModel::timeoutLabel() const { return timeoutText(timeoutMinutes()); }

QString AppLockSettingsModel::biometricsHint() const {
  if (!texts_) return {};
  const AppLocalizations& l10n = texts_->catalogue();
  return l10n.privBiometricsHint(l10nBiometricsMeans(l10n, options_.platform));
}

void AppLockSettingsModel::pageShown() {
  const int build = ++builds_;
  biometricsAvailable_ = false;
  emit changed();
  QCoro::connect(controller_.biometricsAvailable(), this, [this, build](bool available) {
    if (build != builds_) return;
    biometricsAvailable_ = available;
    emit changed();
  });
}

void AppLockSettingsModel::run(QCoro::Task<void> task, std::string what) {
  busy_ = true;
  emit changed();
  QPointer<AppLockSettingsModel> self(this);
  std::function<void()> done = [self] {
    if (!self) return;
    self->busy_ = false;
    emit self->changed();
  };
  runDetached(finishing(std::move(task), std::move(done)), std::move(what), options_.errors);
}

void AppLockSettingsModel::switchLock(bool on) {
  if (busy_ || on == hasPin()) return;
  if (on) {
    run(turnOn(), "AppLockSettings.switchLock");
  } else {
    run(turnOff(), "AppLockSettings.switchLock");
  }
}

void AppLockSettingsModel::changePin() {
  if (busy_ || !hasPin()) return;
  run(change(), "AppLockSettings.changePin");
}

void AppLockSettingsModel::chooseTimeout(int minutes) {
  if (busy_) return;
  run(controller_.setTimeout(minutes), "AppLockSettings.chooseTimeout");
}

void AppLockSettingsModel::switchBiometrics(bool on) {
  if (busy_) return;
  run(controller_.setBiometrics(on), "AppLockSettings.switchBiometrics");
}

void AppLockSettingsModel::lockNow() { controller_.lock(); }

void AppLockSettingsModel::reportWrongPin() {
  if (!texts_) return;
  const qint64 waitMs = controller_.pinRetryWaitMs();
  const AppLocalizations& l10n = texts_->catalogue();
  screen_.say(waitMs > 0 ? l10n.privPinWait((waitMs + 999) / 1000) : l10n.privPinWrong());
}

void AppLockSettingsModel::reportSaveFailure(const std::exception_ptr& error) {
  if (!texts_) return;
  screen_.say(texts_->catalogue().serversFileError(QString::fromStdString(describeError(error))));
}

namespace {

// Stores the new PIN; a failure is shown on the page (while it is there)
// before it goes on to the error log.
QCoro::Task<void> savePin(QPointer<AppLockSettingsModel> self, AppLockController& controller, QString pin) {
  std::exception_ptr failure;
  try {
    co_await controller.setPin(pin);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (self) self->reportSaveFailure(failure);
  std::rethrow_exception(failure);
}

}  // namespace

// The page may go while a dialog is open: after every wait only the
// controller (which lives for the whole run) is used unless the page is
// still there.
QCoro::Task<void> AppLockSettingsModel::turnOn() {
  QPointer<AppLockSettingsModel> self(this);
  AppLockController& controller = controller_;
  const std::optional<QString> pin = co_await dialogs_.askForPin();
  if (!self || !pin) co_return;
  co_await savePin(self, controller, *pin);
}

QCoro::Task<void> AppLockSettingsModel::turnOff() {
  QPointer<AppLockSettingsModel> self(this);
  AppLockController& controller = controller_;
  const AppLocalizations& l10n = texts_->catalogue();
  const std::optional<QString> entry = co_await dialogs_.askForCurrentPin(l10n.privLockOffTitle(), l10n.privTurnOff());
  if (!self || !entry) co_return;
  const bool removed = co_await controller.removePin(*entry);
  if (!removed && self) self->reportWrongPin();
}

QCoro::Task<void> AppLockSettingsModel::change() {
  QPointer<AppLockSettingsModel> self(this);
  AppLockController& controller = controller_;
  PinDialogs& dialogs = dialogs_;
  const AppLocalizations& l10n = texts_->catalogue();
  const std::optional<QString> entry = co_await dialogs.askForCurrentPin(l10n.privPinChange(), l10n.commonOk());
  if (!self || !entry) co_return;
  const bool matches = co_await controller.pinMatches(*entry);
  if (!self) co_return;
  if (!matches) {
    self->reportWrongPin();
    co_return;
  }
  const std::optional<QString> pin = co_await dialogs.askForPin();
  if (!self || !pin) co_return;
  co_await savePin(self, controller, *pin);
}

}  // namespace ql
