#pragma once

// One index sync pull as a sync pass runs it, on this thread: a file
// server's index at `source` pulled into the empty folder `dest`, with the
// hash cache and index state under `support`. Shared by the pull benchmark
// and the window-stall benchmark, so both measure the same pull.
#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/sync/indexed_sync_service.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "bench/bench_util.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::bench {

struct SyncPullOptions {
  QString source;  // the file server's index address
  std::string dest;
  QString support;
  QString user = QStringLiteral("u");
  QString password = QStringLiteral("pw");
  std::string peer = "d2";
  bool encrypted = false;  // the transfer cipher, when the server offers it
  // Called as soon as the pull's own work ended, before the hash cache is
  // written out (which a measure of the pull leaves out).
  std::function<void()> pulled;
};

struct SyncPullResult {
  double seconds = 0;  // from the index fetch to the end of the pull
  IndexedSyncResult result;
};

// None when the server gave no index.
inline std::optional<SyncPullResult> syncPull(const SyncPullOptions& options) {
  std::filesystem::create_directories(options.dest);
  FileHashCache::Options ho;
  ho.supportDir = options.support;
  FileHashCache hashes(ho);
  FolderIndex::Options o;
  o.supportDir = options.support;
  o.hashes = &hashes;
  auto index = std::make_shared<FolderIndex>("d1", options.dest, o);
  auto trash = std::make_shared<FileTrash>(options.dest, 30);

  const auto start = std::chrono::steady_clock::now();
  auto client = std::make_shared<WebDavDavClient>(options.user, options.password, true, false);
  const auto remote = wait(client->fetchIndex(options.source, {}, {}));
  if (!remote) {
    std::cerr << "no index at " << options.source.toStdString() << "\n";
    return std::nullopt;
  }
  client->setTransferEncryption(options.encrypted && remote->enc);
  IndexedSyncService::Options so;
  so.hashes = &hashes;
  IndexedSyncService service(false, index, trash, so);
  std::vector<GlobalPeer> peers{GlobalPeer{options.peer, *remote, client, options.source}};
  SyncPullResult out;
  out.result = wait(service.syncGlobal(QString::fromStdString(options.dest), {}, std::move(peers)));
  out.seconds = secondsSince(start);
  if (options.pulled) options.pulled();
  wait(hashes.flush());
  return out;
}

}  // namespace ql::bench
