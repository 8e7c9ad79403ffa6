#pragma once

#include <QObject>

#include <memory>

namespace ql {

// Leaves a Qt object to the event loop instead of deleting it at once. A
// coroutine that awaits a network reply or a job resumes inside that
// object's own signal, and Qt goes on using the object (and its manager)
// after the handler returns: whatever the coroutine lets go of when it
// ends there must outlive that signal.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

template <typename T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

// A manager made for one coroutine's requests.
template <typename T, typename... Args>
LaterPtr<T> makeLater(Args&&... args) {
  return LaterPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace ql
