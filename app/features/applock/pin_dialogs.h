#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickWidget>
#include <QString>

#include <optional>

namespace ql {

// The two questions of the lock settings, awaited: a new PIN (typed twice;
// the dialog stays open with its error until both agree and are not empty)
// and the current PIN. Each answers the text trimmed, or nothing when
// cancelled (the cancel button, Escape, a press outside).
class PinDialogs {
 public:
  virtual ~PinDialogs() = default;
  virtual QCoro::Task<std::optional<QString>> askForPin() = 0;
  // `title` and `confirm` name what the PIN is asked for (turning the lock
  // off, or changing the PIN).
  virtual QCoro::Task<std::optional<QString>> askForCurrentPin(QString title, QString confirm) = 0;
};

// The dialogs of Quillon.AppLock (NewPinDialog.qml, CurrentPinDialog.qml)
// over a view, on the kit's awaited dialogs: no nested event loop.
class ViewPinDialogs final : public PinDialogs {
 public:
  explicit ViewPinDialogs(QQuickWidget* view) : view_(view) {}
  QCoro::Task<std::optional<QString>> askForPin() override;
  QCoro::Task<std::optional<QString>> askForCurrentPin(QString title, QString confirm) override;

 private:
  QPointer<QQuickWidget> view_;
};

}  // namespace ql
