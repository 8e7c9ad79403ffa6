#include "app/core/storage/servers_notifier.h"

namespace ql {

ServersNotifier::ServersNotifier(ServerRepository& repository) : repository_(repository) {}

QCoro::Task<void> ServersNotifier::build() {
  try {
    co_await repository_.load();
    publish(repository_.getAll());
  } catch (...) {
    state_.set(State::failed(std::current_exception()));
  }
}

QCoro::Task<void> ServersNotifier::add(Server server) { publish(co_await repository_.add(std::move(server))); }

QCoro::Task<void> ServersNotifier::update(Server server) { publish(co_await repository_.update(std::move(server))); }

QCoro::Task<void> ServersNotifier::remove(std::string id) { publish(co_await repository_.remove(std::move(id))); }

QCoro::Task<void> ServersNotifier::replaceBatch(ServerListBatch batch) {
  if (batch.empty()) co_return;
  publish(co_await repository_.apply(std::move(batch)));
}

}  // namespace ql
