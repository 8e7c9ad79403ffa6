#include "app/core/storage/server_repository.h"

#include "app/core/storage/storage_error.h"
#include "app/core/util/json.h"

#include <QDebug>

#include <utility>

namespace ql {

ServerRepository::ServerRepository(PrefsStore& prefs, SecureStore& secure, ErrorNotes& notes)
    : prefs_(prefs), secure_(secure), notes_(notes) {}

QCoro::Task<void> ServerRepository::load() {
  if (loaded_) co_return;
  auto load = [this] { return loadOnce(); };
  co_await loads_.run(load);
}

QCoro::Task<void> ServerRepository::loadOnce() {
  if (loaded_) co_return;
  const std::string key(kStorageKey);
  std::optional<std::string> secure;
  if (!prefs_.contains(key)) {
    secure = co_await secure_.read(key);
  } else {
    // An older version kept the list (keys and passwords included) in the
    // plain preferences: move it, then delete the plain copy. The plain copy
    // stays until the secure one is written.
    try {
      secure = co_await secure_.read(key);
      std::optional<std::string> plain = prefs_.getString(key);
      if (!secure && plain) {
        co_await secure_.write(key, *plain);
        secure = plain;
      }
      co_await prefs_.remove(key);
    } catch (const std::exception& e) {
      notes_.note(std::string("cannot move the stored server list to secure storage: ") + e.what(), "server list");
      throw;
    }
  }
  text_ = secure.value_or("");
  storedText_ = text_;
  loaded_ = true;
}

std::vector<Server> ServerRepository::getAll() const {
  if (!loaded_) throw std::logic_error("server list used before it was loaded");
  std::vector<Server> servers;
  if (text_.empty()) return servers;
  // Reading a list nested beyond reason would exhaust the stack; it is as
  // unusable as one that does not parse.
  if (textNestsDeeperThan(text_, kMaxJsonNesting)) throw FormatError("The stored server list is nested too deeply");
  const OrderedJson doc = OrderedJson::parse(text_, nullptr, false);
  if (doc.is_discarded()) throw FormatError("The stored server list is not valid JSON");
  if (!doc.is_array()) throw FormatError("The stored server list is not a list");
  for (const auto& entry : doc) {
    if (!entry.is_object()) throw FormatError("The stored server list holds an entry that is not an object");
    servers.push_back(Server::fromJson(entry));
  }
  return servers;
}

QCoro::Task<void> ServerRepository::store(std::vector<Server> servers) {
  OrderedJson array = OrderedJson::array();
  for (const auto& s : servers) array.push_back(s.toJson());
  text_ = array.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  const std::uint64_t generation = ++generation_;
  try {
    // Each queued write stores the newest text when its turn comes, so the
    // last write to finish always holds the latest list. (The closure
    // captures only `this`: GCC 12 mis-copies closures with owning captures
    // made inside a coroutine.)
    auto write = [this]() { return writeCurrent(); };
    co_await writes_.run(write);
  } catch (...) {
    // The caller is told the change failed: do not let it surface later
    // through the memory copy, unless a newer change has built on it. The
    // copy goes back to what secure storage holds, which an earlier write
    // may already have brought past the list this change started from.
    if (generation_ == generation) text_ = storedText_;
    throw;
  }
}

QCoro::Task<void> ServerRepository::writeCurrent() {
  // An earlier write that took the newest text already stored this change.
  if (storedGeneration_ == generation_) co_return;
  const std::string text = text_;
  const std::uint64_t generation = generation_;
  co_await secure_.write(std::string(kStorageKey), text);
  storedText_ = text;
  storedGeneration_ = generation;
}

QCoro::Task<void> ServerRepository::save(std::vector<Server> servers) {
  co_await load();
  co_await store(std::move(servers));
}

namespace {

void putInto(std::vector<Server>& servers, const Server& server) {
  bool replaced = false;
  for (auto& s : servers) {
    if (s.id() == server.id()) {
      s = server;
      replaced = true;
    }
  }
  if (!replaced) servers.push_back(server);
}

}  // namespace

QCoro::Task<std::vector<Server>> ServerRepository::add(Server server) {
  co_await load();
  std::vector<Server> servers = getAll();
  putInto(servers, server);
  co_await store(servers);
  co_return servers;
}

QCoro::Task<std::vector<Server>> ServerRepository::apply(ServerListBatch batch) {
  co_await load();
  std::vector<Server> servers = getAll();
  for (const std::string& id : batch.removeIds) {
    std::erase_if(servers, [&](const Server& s) { return s.id() == id; });
  }
  for (const Server& server : batch.put) putInto(servers, server);
  co_await store(servers);
  co_return servers;
}

QCoro::Task<std::vector<Server>> ServerRepository::update(Server server) {
  co_await load();
  std::vector<Server> servers = getAll();
  for (auto& s : servers) {
    if (s.id() == server.id()) s = server;
  }
  co_await store(servers);
  co_return servers;
}

QCoro::Task<std::vector<Server>> ServerRepository::remove(std::string id) {
  co_await load();
  std::vector<Server> servers = getAll();
  std::erase_if(servers, [&](const Server& s) { return s.id() == id; });
  co_await store(servers);
  co_return servers;
}

}  // namespace ql
