#pragma once

#include "app/core/state/observable.h"
#include "app/core/state/operation_queue.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>
#include <vector>

namespace ql {

// The base of a settings holder: an immutable value built from the settings
// store on first use, published through an Observable, and changed only by
// the subclass's operations. Operations run one after the other in the order
// they were started (`run`), so rapid changes are never lost; each writes the
// store, waits for the write, and only then publishes (`publish`). A failed
// write therefore publishes nothing. A holder that depends on another value
// (the active account slot) rebuilds from the store when that one changes.
template <typename T>
class Notifier {
 public:
  using Build = std::function<T()>;
  using Listener = typename Observable<T>::Listener;

  explicit Notifier(Build build) : build_(std::move(build)) {}
  virtual ~Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // The current value, built from the store on first use.
  const T& value() {
    ensureBuilt();
    return value_.get();
  }
  // Calls `listener` with (old, new) after every publish.
  [[nodiscard]] Subscription watch(Listener listener) {
    ensureBuilt();
    return value_.subscribe(std::move(listener));
  }
  const Observable<T>& observable() {
    ensureBuilt();
    return value_;
  }

  // Builds the value again from the store and publishes it (a dependency
  // changed). Nothing happens before the first use.
  void rebuild() {
    if (built_) value_.set(build_());
  }

  template <typename D>
  void dependOn(const Observable<D>& other) {
    deps_.push_back(other.subscribe([this](const D&, const D&) { rebuild(); }));
  }

  int pendingOperations() const { return queue_.pending(); }

 protected:
  // Runs `op` (a callable returning QCoro::Task<R>) after every operation
  // started before it.
  template <typename Op>
  auto run(Op op) -> decltype(op()) {
    ensureBuilt();
    return queue_.run(std::move(op));
  }

  void publish(T value) {
    built_ = true;
    value_.set(std::move(value));
  }

 private:
  void ensureBuilt() {
    if (built_) return;
    built_ = true;
    value_.set(build_());
  }

  Build build_;
  bool built_ = false;
  Observable<T> value_;
  OperationQueue queue_;
  std::vector<Subscription> deps_;
};

}  // namespace ql
