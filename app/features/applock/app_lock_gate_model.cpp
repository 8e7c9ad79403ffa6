#include "app/features/applock/app_lock_gate_model.h"

#include "app/l10n/catalogue/localization_scope.h"

#include <QCoro/QCoroTask>
#include <QEvent>

#include <exception>

namespace ql {

AppLockGateModel::AppLockGateModel(AppLockController& controller, LocalizationScope& texts, Options options,
                                   QObject* parent)
    : QObject(parent), controller_(controller), texts_(&texts), options_(options) {
  TimerSource& timers = options_.timers ? *options_.timers : QtTimerSource::instance();
  timer_ = timers.makeTimer();
  armTimer();
  watching_ = controller_.watch([this](const AppLockState&) {
    emit changed();
    emit lockScreenChanged();
  });
  if (options_.lifecycle) {
    connect(options_.lifecycle, &AppLifecycle::stateChanged, this, &AppLockGateModel::onLifecycle);
  }
  connect(&texts, &LocalizationScope::changed, this, &AppLockGateModel::lockScreenChanged);
}

AppLockGateModel::~AppLockGateModel() {
  if (window_) window_->removeEventFilter(this);
  timer_->stop();
}

void AppLockGateModel::armTimer() {
  timer_->start(options_.checkEveryMs, [this] {
    controller_.checkInactivity();
    armTimer();
  });
}

void AppLockGateModel::onLifecycle(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
      controller_.lock();
      break;
    case AppLifecycleState::resumed:
      controller_.noteActivity();
      break;
    case AppLifecycleState::inactive:
      break;
  }
}

bool AppLockGateModel::showLockScreen() const {
  const AppLockState& s = controller_.state();
  return s.loaded && !s.loadFailed && s.blocksApp();
}

bool AppLockGateModel::showContent() const {
  const AppLockState& s = controller_.state();
  return s.loaded && !s.blocksApp();
}

void AppLockGateModel::retry() {
  if (retrying_) return;
  retrying_ = true;
  emit changed();
  QCoro::connect(controller_.load(), this, [this] {
    retrying_ = false;
    emit changed();
  });
}

void AppLockGateModel::watchWindow(QObject* window) {
  if (window == window_.data()) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

bool AppLockGateModel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.data() && showContent()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
      case QEvent::Wheel:
      case QEvent::KeyPress:
        controller_.noteActivity();
        break;
      default:
        break;
    }
  }
  return false;
}

// ---- Lock screen ----

void AppLockGateModel::lockScreenShown() {
  screen_ = ++screens_;
  pinError_ = PinError::none;
  checkingPin_ = false;
  biometricsAvailable_ = false;
  biometricRunning_ = false;
  emit lockScreenChanged();
  const int shown = screen_;
  QCoro::connect(controller_.biometricsAvailable(), this, [this, shown](bool available) {
    if (shown != screen_) return;
    biometricsAvailable_ = available;
    emit lockScreenChanged();
  });
}

void AppLockGateModel::lockScreenGone() { screen_ = 0; }

bool AppLockGateModel::showBiometrics() const {
  const AppLockState& s = controller_.state();
  return biometricsAvailable_ && s.biometricsEnabled && s.hasPin;
}

QString AppLockGateModel::pinError() const {
  if (!texts_) return {};
  switch (pinError_) {
    case PinError::none:
      break;
    case PinError::wrong:
      return texts_->catalogue().privPinWrong();
    case PinError::wait:
      return texts_->catalogue().privPinWait(pinWaitSeconds_);
  }
  return {};
}

void AppLockGateModel::clearPinError() {
  if (pinError_ == PinError::none) return;
  pinError_ = PinError::none;
  emit lockScreenChanged();
}

QCoro::Task<bool> AppLockGateModel::checkPinSafely(QString text) {
  try {
    const bool unlocked = co_await controller_.unlockWithPin(std::move(text));
    co_return unlocked;
  } catch (const std::exception&) {
    co_return false;
  }
}

void AppLockGateModel::submitPin(const QString& text) {
  if (screen_ == 0 || checkingPin_) return;
  checkingPin_ = true;
  emit lockScreenChanged();
  const int shown = screen_;
  QCoro::connect(checkPinSafely(text), this, [this, shown](bool unlocked) {
    if (shown != screen_) return;
    checkingPin_ = false;
    if (unlocked) {
      emit lockScreenChanged();
      return;
    }
    // The field empties first: its change would clear an error shown before.
    emit pinRejected();
    const qint64 waitMs = controller_.pinRetryWaitMs();
    pinError_ = waitMs > 0 ? PinError::wait : PinError::wrong;
    pinWaitSeconds_ = (waitMs + 999) / 1000;
    emit lockScreenChanged();
  });
}

void AppLockGateModel::unlockByBiometrics() {
  if (screen_ == 0 || biometricRunning_ || !texts_) return;
  biometricRunning_ = true;
  emit lockScreenChanged();
  const QString reason =
      texts_->catalogue().privBiometricsHint(l10nBiometricsMeans(texts_->catalogue(), options_.platform));
  const int shown = screen_;
  QCoro::connect(controller_.unlockWithBiometrics(reason), this, [this, shown](bool) {
    if (shown != screen_) return;
    biometricRunning_ = false;
    emit lockScreenChanged();
  });
}

}  // namespace ql
