#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace ql {

// Keeps a subscription alive; destroying it (or calling reset) unsubscribes.
// May outlive the observable it came from.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (cancel_) std::exchange(cancel_, {})();
  }

 private:
  std::function<void()> cancel_;
};

// A current value with change notification. Listeners get (old, new) after
// every set, in subscription order; a listener may subscribe or unsubscribe
// others (or itself) while being called.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T& oldValue, const T& newValue)>;

  Observable() : value_() {}
  explicit Observable(T initial) : value_(std::move(initial)) {}

  const T& get() const { return value_; }

  void set(T value) {
    T old = std::exchange(value_, std::move(value));
    // Copy the listener list so changes made by a listener do not disturb
    // this round; skip the ones removed meanwhile.
    auto snapshot = listeners_->entries;
    for (auto& [id, fn] : snapshot) {
      if (listeners_->entries.count(id) != 0) (*fn)(old, value_);
    }
  }

  // Subscribing does not change the value, so a read-only view may do it.
  [[nodiscard]] Subscription subscribe(Listener listener) const {
    const auto id = listeners_->next++;
    listeners_->entries.emplace(id, std::make_shared<Listener>(std::move(listener)));
    std::weak_ptr<Registry> weak = listeners_;
    return Subscription([weak, id] {
      if (auto reg = weak.lock()) reg->entries.erase(id);
    });
  }

 private:
  struct Registry {
    std::map<unsigned long long, std::shared_ptr<Listener>> entries;
    unsigned long long next = 0;
  };

  T value_;
  std::shared_ptr<Registry> listeners_ = std::make_shared<Registry>();
};

}  // namespace ql
