#pragma once

#include "app/core/models/server.h"
#include "app/core/state/error_notes.h"
#include "app/core/state/operation_queue.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secure_store.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Several changes of the server list stored in one write: the servers with
// an id of `removeIds` go first, then each server of `put` replaces every
// stored server with its id in place, or is appended.
struct ServerListBatch {
  std::vector<std::string> removeIds;
  std::vector<Server> put;
  bool empty() const { return removeIds.empty() && put.empty(); }
};

// The user's server list, kept as one JSON array under "quilvpn.servers.v1"
// in secure storage.
//
// The repository holds the stored text in memory: `getAll` reads it
// synchronously, and every change replaces it at once and then writes it to
// secure storage, writes strictly in the order the changes were made. Two
// changes started one after the other therefore never lose each other, and a
// `getAll` right after a started `add` already sees the new server.
//
// `load` must have completed before `getAll` is used; the changing
// operations load by themselves. Loading first moves a list that an older
// version kept in the plain preferences into secure storage and deletes the
// plain copy once the secure one is written; when that write fails, the
// plain copy stays, the failure goes to the error log and `load` throws.
class ServerRepository {
 public:
  // The secure-storage key of the list (and of the plain copy an older
  // version left in the preferences).
  static constexpr std::string_view kStorageKey = "quilvpn.servers.v1";

  ServerRepository(PrefsStore& prefs, SecureStore& secure, ErrorNotes& notes = ErrorNotes::standard());

  QCoro::Task<void> load();
  bool isLoaded() const { return loaded_; }

  // The stored list in order; empty when nothing is stored. Throws
  // FormatError or TypeError when the stored text is not a valid list (one
  // bad entry fails the whole read: nothing of such a list is overwritten).
  std::vector<Server> getAll() const;

  QCoro::Task<void> save(std::vector<Server> servers);
  // Replaces every stored server with the same id in place, or appends.
  QCoro::Task<std::vector<Server>> add(Server server);
  // Replaces every stored server with the same id; appends nothing.
  QCoro::Task<std::vector<Server>> update(Server server);
  QCoro::Task<std::vector<Server>> remove(std::string id);
  // Applies the batch to the list as it is when the call starts and stores
  // the result in one write.
  QCoro::Task<std::vector<Server>> apply(ServerListBatch batch);

 private:
  QCoro::Task<void> loadOnce();
  // Replaces the text in memory now; the returned task finishes when it is
  // in secure storage.
  QCoro::Task<void> store(std::vector<Server> servers);
  // Writes the newest text to secure storage unless it is stored already.
  QCoro::Task<void> writeCurrent();

  PrefsStore& prefs_;
  SecureStore& secure_;
  ErrorNotes& notes_;
  bool loaded_ = false;
  std::string text_;
  std::string storedText_;              // what secure storage holds, as far as known
  std::uint64_t generation_ = 0;        // counts changes of text_
  std::uint64_t storedGeneration_ = 0;  // the change storedText_ holds
  OperationQueue loads_;
  OperationQueue writes_;
};

}  // namespace ql
