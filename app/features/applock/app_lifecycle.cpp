#include "app/features/applock/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace ql {

WindowLifecycle::WindowLifecycle(QWidget* view, QObject* parent) : AppLifecycle(parent), view_(view) {
  if (view_) {
    view_->installEventFilter(this);
    connect(view_, &QObject::destroyed, this, [this] { tell(AppLifecycleState::detached); });
    watchTopLevel();
  }
  if (qGuiApp == nullptr) return;
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    switch (state) {
      case Qt::ApplicationSuspended:
        tell(AppLifecycleState::paused);
        break;
      case Qt::ApplicationHidden:
        tell(AppLifecycleState::hidden);
        break;
      case Qt::ApplicationInactive:
        tell(AppLifecycleState::inactive);
        break;
      case Qt::ApplicationActive:
        tell(AppLifecycleState::resumed);
        break;
    }
  });
}

// The view may be put into its window after this is made: its top-level
// widget (which carries the minimised state) is looked up again whenever
// the view is shown or moved.
void WindowLifecycle::watchTopLevel() {
  QWidget* top = view_ ? view_->window() : nullptr;
  if (top == topLevel_.data()) return;
  if (topLevel_ && topLevel_ != view_) topLevel_->removeEventFilter(this);
  topLevel_ = top;
  if (topLevel_ && topLevel_ != view_) topLevel_->installEventFilter(this);
}

bool WindowLifecycle::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      if (watched == view_) watchTopLevel();
      break;
    case QEvent::Show:
      if (watched == view_) {
        watchTopLevel();
        tell(AppLifecycleState::resumed);
      }
      break;
    case QEvent::Hide:
      if (watched == view_) tell(AppLifecycleState::hidden);
      break;
    case QEvent::WindowStateChange:
      if (watched == topLevel_) {
        tell(topLevel_->isMinimized() ? AppLifecycleState::hidden : AppLifecycleState::resumed);
      }
      break;
    default:
      break;
  }
  return false;
}

void WindowLifecycle::tell(AppLifecycleState state) {
  if (state == last_) return;
  last_ = state;
  emit stateChanged(state);
}

}  // namespace ql
