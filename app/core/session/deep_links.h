#pragma once

#include "app/core/state/observable.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class HostCalls;

// The location a "quilvpn:" link opens, by its host exactly: "reset" opens
// "/reset-password", "confirm-email" "/confirm-login", "confirm-contact"
// "/confirm-contact", each with "?token=" and the link's "token" query
// parameter encoded as a URL component (empty when there is none). None for
// any other link, also one of another scheme or one whose path merely holds
// a word.
std::optional<QString> routeForLink(const QUrl& link);

// The first argument that is a link (an absolute URL with a scheme of two
// letters or more, so "C:\..." is no link), the way the desktop starts the
// program for a link.
std::optional<QUrl> linkInArguments(const std::vector<std::string>& arguments);

// Where deep links come from: the link the program was started with, and
// the links a later start hands over ("openLink" {"url"} on "quilvpn/tray",
// forwarded by the host from its single-instance socket). Links that arrive
// before anyone listens wait (the newest few) and go to the first listener.
class DeepLinks {
 public:
  static constexpr std::size_t kMaxWaiting = 8;

  DeepLinks(HostCalls& calls, std::optional<QUrl> initialLink);
  ~DeepLinks();
  DeepLinks(const DeepLinks&) = delete;
  DeepLinks& operator=(const DeepLinks&) = delete;

  const std::optional<QUrl>& initialLink() const { return initial_; }
  // Every later link, in order, while the subscription lives.
  [[nodiscard]] Subscription listen(std::function<void(const QUrl&)> listener);

 private:
  struct State {
    std::function<void(const QUrl&)> listener;
    std::uint64_t listenerId = 0;
    std::deque<QUrl> waiting;
    void arrived(const QUrl& link);
  };

  std::optional<QUrl> initial_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  Subscription registration_;
};

}  // namespace ql
