#pragma once
// The host's QApplication: an exception that escapes an event handler or a
// slot is caught where the event is dispatched (letting it through Qt's
// event loop is undefined behaviour) and handed to the application's hook,
// which records it; the event counts as not handled and the loop goes on.

#include <QApplication>

#include <exception>
#include <functional>

namespace ql::host {

using UiFailureHook = std::function<void(std::exception_ptr, const QObject* receiver)>;

class HostApplication : public QApplication {
 public:
  HostApplication(int& argc, char** argv, UiFailureHook onFailure);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  UiFailureHook onFailure_;
};

}  // namespace ql::host
