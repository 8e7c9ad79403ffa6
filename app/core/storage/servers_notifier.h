#pragma once

#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"
#include "app/core/storage/server_repository.h"

namespace ql {

// Publishes the server list to the screens and the VPN side, and is the one
// way the application changes it: each change waits for the repository to
// store it, then publishes the stored list. A failed change publishes
// nothing and reaches the caller.
class ServersNotifier {
 public:
  using State = AsyncValue<std::vector<Server>>;

  explicit ServersNotifier(ServerRepository& repository);

  // Loads the list; the state becomes it, or the read error.
  QCoro::Task<void> build();

  const Observable<State>& state() const { return state_; }

  QCoro::Task<void> add(Server server);
  QCoro::Task<void> update(Server server);
  QCoro::Task<void> remove(std::string id);
  // Several changes in one write (ServerListBatch); an empty batch writes
  // and publishes nothing.
  QCoro::Task<void> replaceBatch(ServerListBatch batch);

 private:
  void publish(std::vector<Server> servers) { state_.set(State::ready(std::move(servers))); }

  ServerRepository& repository_;
  Observable<State> state_;
};

}  // namespace ql
