#pragma once
// The redraw hook of the host's own windows: the "quilvpn/vpn" handler and
// the bridge announce what changed in `HostUiState` or the VPN state word,
// and every window that draws from them (the tray, the floating buttons, the
// tool overlays) redraws from the state it reads. UI thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ql::host {

enum class UiChange {
  kStatusWord,  // the VPN state word
  kTray,        // tray slots, texts, account count, visibility, tunnel owner
  kFloating,    // the floating VPN buttons
  kOverlays,    // the tool overlays
};

class UiChangeNotice {
 public:
  using Listener = std::function<void(UiChange)>;

  // Ends the listening when destroyed; may outlive the notice.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& o) noexcept {
      if (this != &o) {
        reset();
        entry_ = std::move(o.entry_);
      }
      return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
      if (auto e = entry_.lock()) e->listener = nullptr;
      entry_.reset();
    }

   private:
    friend class UiChangeNotice;
    struct Entry {
      Listener listener;
    };
    explicit Subscription(std::weak_ptr<Entry> e) : entry_(std::move(e)) {}
    std::weak_ptr<Entry> entry_;
  };

  Subscription subscribe(Listener listener) {
    auto e = std::make_shared<Subscription::Entry>();
    e->listener = std::move(listener);
    entries_.push_back(e);
    return Subscription(e);
  }

  // Calls every listener in subscription order. A listener may subscribe or
  // end a subscription meanwhile: one ended before its turn is not called,
  // one added meanwhile hears the next change.
  void notify(UiChange what) {
    ++depth_;
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
      // A copy: the listener may end its own subscription while it runs.
      Listener l = entries_[i]->listener;
      if (l) l(what);
    }
    if (--depth_ == 0) std::erase_if(entries_, [](const auto& e) { return !e->listener; });
  }

 private:
  std::vector<std::shared_ptr<Subscription::Entry>> entries_;
  int depth_ = 0;
};

}  // namespace ql::host
