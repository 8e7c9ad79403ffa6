#include "app/core/settings/split_tunnel_notifier.h"

#include <algorithm>

namespace ql {

namespace {

SplitTunnelNotifier::State initialState(const SettingsStore& settings) {
  try {
    return SplitTunnelNotifier::State::ready(settings.getSplitTunnel());
  } catch (...) {
    return SplitTunnelNotifier::State::failed(std::current_exception());
  }
}

}  // namespace

SplitTunnelNotifier::SplitTunnelNotifier(SettingsStore& settings, Reapply reapplyIfActive)
    : settings_(settings), reapplyIfActive_(std::move(reapplyIfActive)), state_(initialState(settings)) {}

QCoro::Task<void> SplitTunnelNotifier::storeAndPublish(const Change& f) {
  SplitTunnelConfig next = f(state_.get().valueOrThrow());
  co_await settings_.setSplitTunnel(next);
  state_.set(State::ready(std::move(next)));
}

QCoro::Task<void> SplitTunnelNotifier::change(Change f) {
  // Only the store-and-publish step is queued: the next change can be written
  // while the tunnel restarts for this one. The closure holds a plain pointer
  // to `f`, which lives in this frame until the queued step is done (GCC 12
  // mis-copies closures with owning captures made inside a coroutine).
  const Change* step = &f;
  auto store = [this, step]() { return storeAndPublish(*step); };
  co_await queue_.run(store);
  if (reapplyIfActive_) co_await reapplyIfActive_();
}

// The changes are built outside any coroutine and handed over whole.
QCoro::Task<void> SplitTunnelNotifier::setEnabled(bool enabled) {
  return change([enabled](const SplitTunnelConfig& c) { return c.withEnabled(enabled); });
}

QCoro::Task<void> SplitTunnelNotifier::setMode(SplitTunnelMode mode) {
  return change([mode](const SplitTunnelConfig& c) { return c.withMode(mode); });
}

QCoro::Task<void> SplitTunnelNotifier::setPackages(std::vector<std::string> packages) {
  return change([packages = std::move(packages)](const SplitTunnelConfig& c) { return c.withPackages(packages); });
}

QCoro::Task<void> SplitTunnelNotifier::removePackage(std::string package) {
  return change([package = std::move(package)](const SplitTunnelConfig& c) {
    std::vector<std::string> kept = c.packages();
    std::erase(kept, package);
    return c.withPackages(std::move(kept));
  });
}

QCoro::Task<void> SplitTunnelNotifier::clear() {
  return change([](const SplitTunnelConfig& c) { return c.withPackages({}); });
}

}  // namespace ql
