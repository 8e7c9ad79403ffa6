#pragma once

#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ql {

// Whether a computed holder keeps its value when nobody watches it.
enum class Disposal {
  keep,           // the value stays until the holder is marked stale
  whenUnwatched,  // the value is dropped when the last watcher and reader leave
};

// A holder of an asynchronously computed value: loading, then the value or
// the failure (the previous value kept beside either). Nothing is computed
// until someone reads or watches it. Marking it stale (`invalidate`) makes the
// next reader compute afresh; while it is watched it recomputes at once, so
// the screens follow. A computation that was overtaken by a newer one (the
// holder was marked stale meanwhile, or dropped) publishes nothing.
//
// The holder's state lives in a shared core: a read in progress keeps it
// alive even if the holder object itself goes away.
template <typename T>
class AsyncCell {
 public:
  using State = AsyncValue<T>;
  using Loader = std::function<QCoro::Task<T>()>;
  using Listener = std::function<void(const State&)>;

  explicit AsyncCell(Loader loader, Disposal disposal = Disposal::keep) : core_(std::make_shared<Core>()) {
    core_->loader = std::move(loader);
    core_->disposal = disposal;
  }
  AsyncCell(const AsyncCell&) = delete;
  AsyncCell& operator=(const AsyncCell&) = delete;
  ~AsyncCell() {
    // Outstanding computations must not publish into a holder nobody owns.
    core_->generation++;
    core_->deps.clear();
    // A reader still waiting would otherwise find the computation running
    // for ever (its end publishes nothing now) and never return.
    core_->orphaned = true;
    core_->running = false;
  }

  // The current state; never starts a computation.
  const State& state() const { return core_->state.get(); }
  bool isStale() const { return core_->stale; }
  int watchers() const { return core_->watchers; }
  // Computations started so far (for tests and diagnostics).
  int computations() const { return core_->computations; }

  // Calls `listener` with every later state; computes the value now when it
  // is stale.
  [[nodiscard]] Subscription watch(Listener listener) {
    auto core = core_;
    ++core->watchers;
    Subscription inner = core->state.subscribe([l = std::move(listener)](const State&, const State& s) { l(s); });
    if (core->stale) start(core);
    std::weak_ptr<Core> weak = core;
    auto held = std::make_shared<Subscription>(std::move(inner));
    return Subscription([weak, held] {
      held->reset();
      if (auto c = weak.lock()) {
        --c->watchers;
        maybeDispose(c);
      }
    });
  }

  // The value, computed first when stale (or waited for when a computation
  // runs); rethrows the failure.
  QCoro::Task<T> read() { return readCore(core_); }

  // Marks the value stale; recomputes at once when watched.
  void invalidate() {
    core_->stale = true;
    if (core_->watchers > 0) start(core_);
  }

  // Recomputes whenever `other` changes.
  template <typename D>
  void dependOn(const Observable<D>& other) {
    std::weak_ptr<Core> weak = core_;
    core_->deps.push_back(other.subscribe([weak](const D&, const D&) {
      if (auto c = weak.lock()) {
        c->stale = true;
        if (c->watchers > 0) start(c);
      }
    }));
  }

  // Called after the holder dropped its value (policy whenUnwatched).
  void onDisposed(std::function<void()> f) { core_->onDisposed = std::move(f); }

 private:
  struct Core {
    Observable<State> state;
    Loader loader;
    Disposal disposal = Disposal::keep;
    bool stale = true;
    bool running = false;
    bool orphaned = false;  // the holder went away
    std::uint64_t generation = 0;
    int watchers = 0;
    int readers = 0;
    int computations = 0;
    QFuture<void> done;
    std::vector<Subscription> deps;
    std::function<void()> onDisposed;
  };

  static void start(const std::shared_ptr<Core>& core) {
    const auto gen = ++core->generation;
    core->stale = false;
    core->running = true;
    ++core->computations;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    core->done = promise->future();
    State loading = core->state.get();
    loading.status = State::Status::loading;
    loading.error = nullptr;
    core->state.set(std::move(loading));
    // The loader is called here, outside any coroutine; the task it returns
    // is already running.
    std::optional<QCoro::Task<T>> task;
    try {
      task.emplace(core->loader());
    } catch (...) {
      settle(core, gen, std::nullopt, std::current_exception());
      promise->finish();
      return;
    }
    finish(core, gen, std::move(*task), promise);
  }

  static QCoro::Task<void> finish(std::weak_ptr<Core> weak, std::uint64_t gen, QCoro::Task<T> task,
                                  std::shared_ptr<QPromise<void>> promise) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    if (auto core = weak.lock()) settle(core, gen, std::move(value), error);
    promise->finish();
  }

  static void settle(const std::shared_ptr<Core>& core, std::uint64_t gen, std::optional<T> value,
                     std::exception_ptr error) {
    if (core->generation != gen) return;  // overtaken
    core->running = false;
    if (error) {
      core->state.set(State::failed(error, core->state.get().value));
    } else {
      core->state.set(State::ready(std::move(*value)));
    }
  }

  static void maybeDispose(const std::shared_ptr<Core>& core) {
    if (core->disposal != Disposal::whenUnwatched || core->watchers > 0 || core->readers > 0) return;
    core->generation++;
    core->running = false;
    core->stale = true;
    core->state.set(State{});
    if (core->onDisposed) {
      auto f = core->onDisposed;  // may destroy the holder object
      f();
    }
  }

  static QCoro::Task<T> readCore(std::shared_ptr<Core> core) {
    ++core->readers;
    struct Leave {
      std::shared_ptr<Core>& core;
      ~Leave() {
        --core->readers;
        maybeDispose(core);
      }
    } leave{core};
    for (;;) {
      if (core->orphaned) throw std::runtime_error("the value's holder went away");
      if (core->stale) start(core);
      if (!core->running) {
        const State& s = core->state.get();
        if (s.hasError()) std::rethrow_exception(s.error);
        if (s.value) co_return *s.value;
        start(core);  // dropped meanwhile
      }
      QFuture<void> done = core->done;
      co_await done;
    }
  }

  std::shared_ptr<Core> core_;
};

// One AsyncCell per key (a client identifier), made on first use. With the
// policy whenUnwatched an entry is removed as soon as nobody watches or reads
// it, so the family does not grow with every key ever asked for.
template <typename K, typename T>
class AsyncFamily {
 public:
  using Cell = AsyncCell<T>;
  using Loader = std::function<QCoro::Task<T>(const K&)>;

  explicit AsyncFamily(Loader loader, Disposal disposal = Disposal::keep)
      : loader_(std::move(loader)), disposal_(disposal) {}

  Cell& at(const K& key) {
    auto it = cells_.find(key);
    if (it != cells_.end()) return *it->second;
    auto cell = std::make_unique<Cell>([loader = loader_, key] { return loader(key); }, disposal_);
    if (disposal_ == Disposal::whenUnwatched) {
      cell->onDisposed([this, key] { cells_.erase(key); });
    }
    return *cells_.emplace(key, std::move(cell)).first->second;
  }

  bool contains(const K& key) const { return cells_.count(key) != 0; }
  std::size_t size() const { return cells_.size(); }
  // Marks the key's value stale when there is one.
  void invalidate(const K& key) {
    auto it = cells_.find(key);
    if (it != cells_.end()) it->second->invalidate();
  }

 private:
  Loader loader_;
  Disposal disposal_;
  std::map<K, std::unique_ptr<Cell>> cells_;
};

}  // namespace ql
