/*
 * Wraps Qt's event delivery in a catch-all that passes the exception to the hook, or logs a
 * warning when the hook is empty.
 */
#include "host/application/host_application.h"

#include <QDebug>

namespace ql::host {

HostApplication::HostApplication(int& argc, char** argv, UiFailureHook onFailure)
    : QApplication(argc, argv), onFailure_(std::move(onFailure)) {}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (onFailure_) {
      // Runs outside the try block, so the hook itself must not throw.
      onFailure_(std::current_exception(), receiver);
    } else {
      qWarning() << "an event handler of" << receiver << "threw an exception";
    }
    return false;
  }
}

}  // namespace ql::host
