#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ql {

// Where the application stands for the user: in front (resumed), shown but
// without the focus (inactive), minimised or hidden to the tray (hidden),
// suspended by the system (paused), or without its window (detached).
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Tells the app lock when the application goes out of sight or comes back.
class AppLifecycle : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void stateChanged(ql::AppLifecycleState state);
};

// The desktop's lifecycle of one view: its window minimised or hidden (to
// the tray) is hidden, shown again is resumed; the application losing the
// focus is inactive, regaining it resumed; a view destroyed is detached.
class WindowLifecycle final : public AppLifecycle {
  Q_OBJECT
 public:
  explicit WindowLifecycle(QWidget* view, QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchTopLevel();
  void tell(AppLifecycleState state);

  QPointer<QWidget> view_;
  QPointer<QWidget> topLevel_;
  AppLifecycleState last_ = AppLifecycleState::resumed;
};

}  // namespace ql
