// Starting and stopping a slot's server, one after another on the
// controller's lifecycle queue.
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/file_server_remote_state.h"
#include "app/core/fileshare/server_addresses.h"
#include "app/core/media/ffmpeg_binary.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/error_notes.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <limits>
#include <set>

namespace ql {

QCoro::Task<void> FileServerController::start() {
  return lifecycle_.run([this] { return startBody(); });
}

QCoro::Task<void> FileServerController::stop() {
  return lifecycle_.run([this] { return stopBody(); });
}

QCoro::Task<void> FileServerController::toggle() {
  return lifecycle_.run([this] { return server_ ? stopBody() : startBody(); });
}

QCoro::Task<void> FileServerController::restart() {
  // Two steps: a start or stop queued by someone else in between runs in
  // between.
  co_await stop();
  co_await start();
}

QString FileServerController::listenAddress() {
  const QString text = QString::fromStdString(repo_.get(settings::kFsListenAddress)).trimmed();
  QHostAddress address(text);
  if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
    notes().note("fs_listen_address \"" + text.toStdString() + "\" is no IPv4 address; listening on all of them",
                 "FileServerController.start");
    return QStringLiteral("0.0.0.0");
  }
  return address.toString();
}

QCoro::Task<void> FileServerController::startBody() {
  if (server_) co_return;
  // Starts and stops run one after another: any stop is over.
  remote_->serverStopping = false;
  std::weak_ptr<int> alive = life_;
  std::string failure;
  try {
    co_await loadSecrets();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (alive.expired()) co_return;
  if (!failure.empty()) {
    publishChanges({.running = false, .error = kStartFailed + failure});
    co_return;
  }
  const FileServerConfig config = state().config;
  if (!config.isConfigured()) {
    publishChanges({.error = std::string(kNotConfigured)});
    co_return;
  }
  const QString root = QDir::cleanPath(QFileInfo(QString::fromStdString(config.rootPath)).absoluteFilePath());
  if (!QFileInfo(root).isDir()) {
    publishChanges({.error = kFolderMissing + config.rootPath});
    co_return;
  }

  bool runningWritten = false;
  try {
    WebDavServer::Config sc;
    sc.rootPath = root;
    sc.username = QString::fromStdString(config.username);
    sc.password = QString::fromStdString(config.password);
    sc.port = config.port;
    sc.readOnly = config.readOnly;
    sc.lang = QString::fromStdString(effectiveLang());
    sc.slotIdentity = QString::fromStdString(state().slotIdentity());
    sc.listenAddress = QHostAddress(listenAddress());
    sc.remuxStallMs = static_cast<int>(
        std::clamp<std::int64_t>(repo_.get(settings::kFsRemuxStallMs), 0, std::numeric_limits<int>::max()));
    sc.findFfmpeg = options_.findFfmpeg ? options_.findFfmpeg : findFfmpegBinary;
    auto made = std::make_unique<WebDavServer>(std::move(sc));
    advertised_.clear();
    WebDavServer* server = made.get();
    server_ = std::move(made);
    co_await attachIndex(*server, root.toStdString());
    if (alive.expired()) co_return;
    // Tries the port and the next 31 while they are in use; throws when none
    // can be bound.
    server->start();

    const int bound = server->boundPort();
    if (bound != state().config.port) {
      // The next start tries the port that worked first.
      publishConfig({.port = bound});
      co_await repo_.setFor(settings::kFsPort, slotId(), std::optional<std::int64_t>(bound));
      if (alive.expired()) co_return;
    }
    const ServerAddresses addresses = options_.interfaces
                                          ? enumerateAddresses(*options_.interfaces, bound, options_.loopbackAsLan)
                                          : ServerAddresses{};
    publishChanges({.running = true, .boundPort = bound, .lanUrls = addresses.lan, .clearError = true});
    publishDirectEndpoints(addresses);
    // With sync off nothing would act on a change (setSyncEnabled starts
    // the watch when sync is switched on).
    if (state().syncEnabled) startFolderWatch();
    startPeriodicSync();
    // The relay agents follow once the start has succeeded.
    runningWritten = true;
    co_await repo_.setFor(settings::kFsRunning, slotId(), true);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "unknown error";
  }
  if (alive.expired()) co_return;
  if (!failure.empty()) {
    co_await abandonStart(failure, runningWritten);
    co_return;
  }
  co_await startRemoteAccess();
}

QCoro::Task<void> FileServerController::startRemoteAccess() {
  std::weak_ptr<int> alive = life_;
  try {
    co_await enableRemoteOnce();
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    notes().note(std::string("remote access was not switched on: ") + e.what(), "FileServerController.start");
  }
  if (alive.expired()) co_return;
  syncHealthTimer();
  // The server runs whatever the relays do: their failures are noted only.
  try {
    co_await syncAgent();
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    notes().note(std::string("relay agent did not start: ") + e.what(), "FileServerController.start");
  }
  if (alive.expired()) co_return;
  try {
    co_await syncShares();
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    notes().note(std::string("folder shares did not start: ") + e.what(), "FileServerController.start");
  }
}

QCoro::Task<void> FileServerController::enableRemoteOnce() {
  // A new slot syncs only with remote access on, and the relay still asks
  // for the account's credentials: its first start switches it on, once;
  // a user who switches it off afterwards keeps it off.
  if (repo_.getFor(settings::kFsRemoteAutoOnce, slotId())) co_return;
  std::weak_ptr<int> alive = life_;
  co_await repo_.setFor(settings::kFsRemoteAutoOnce, slotId(), true);
  ensureAlive(alive);
  if (state().config.remoteEnabled) co_return;
  publishChanges({.config = state().config.copyWith({.remoteEnabled = true})});
  co_await persist();
}

QCoro::Task<void> FileServerController::abandonStart(std::string error, bool runningWritten) {
  std::weak_ptr<int> alive = life_;
  // A server that bound its port but could not finish starting is stopped
  // and forgotten: nothing may listen while the state says it does not,
  // and the next start must not find it and do nothing.
  stopFolderWatch();
  stopSyncTimers();
  if (server_) server_->stop();
  server_.reset();
  std::shared_ptr<FolderIndex> index = std::exchange(index_, nullptr);
  trash_.reset();
  if (index) {
    try {
      co_await index->flush();
    } catch (...) {
      // The index's own save failure is noted by the index.
    }
  }
  if (alive.expired()) co_return;
  if (runningWritten) {
    try {
      co_await repo_.setFor(settings::kFsRunning, slotId(), false);
    } catch (const std::exception& e) {
      notes().note(std::string("fs_running stays set after a failed start: ") + e.what(), "FileServerController.start");
    }
    if (alive.expired()) co_return;
  }
  publishChanges({.running = false,
                  .boundPort = 0,
                  .lanUrls = std::vector<std::string>{},
                  .error = std::string(kStartFailed) + error});
}

QCoro::Task<void> FileServerController::attachIndex(WebDavServer& server, std::string root) {
  std::weak_ptr<int> alive = life_;
  std::shared_ptr<FolderIndex> previous = std::exchange(index_, nullptr);
  if (previous) {
    // What the old index had not saved yet is kept.
    try {
      co_await previous->flush();
    } catch (...) {
      // The old index notes its own save failure; the new root goes on.
    }
    if (alive.expired()) co_return;
  }
  const std::string deviceKey = state().deviceKey;
  std::shared_ptr<FolderIndex> index;
  if (repo_.getFor(settings::kFsSyncIndexed, slotId()) && !deviceKey.empty()) {
    index = makeIndex(deviceKey, root);
    index_ = index;
    co_await migrateManifestsToIndex(index);
    if (alive.expired()) co_return;
  }
  server.setIndex(index);
  auto trash = std::make_shared<FileTrash>(root, trashRetentionDays());
  trash_ = trash;
  server.setTrash(trash);
  co_await trash->ensureChrome();
}

QCoro::Task<void> FileServerController::attachIndexToServer() {
  // A server stopped meanwhile gets nothing; its next start attaches.
  if (!server_) co_return;
  WebDavServer& server = *server_;
  co_await attachIndex(server, server.config().rootPath.toStdString());
}

QCoro::Task<void> FileServerController::migrateManifestsToIndex(std::shared_ptr<FolderIndex> index) {
  if (repo_.getFor(settings::kFsIndexMigrated, slotId())) co_return;
  std::weak_ptr<int> alive = life_;
  co_await repo_.setFor(settings::kFsIndexMigrated, slotId(), true);
  co_await index->scan();
  if (alive.expired()) co_return;
  // Files deleted while the walk-based sync kept its manifests are deleted
  // on the peers too.
  std::set<std::string> known;
  for (const auto& key : slotKeysWithPrefix("fs_sync_manifest_")) {
    for (const auto& path : repo_.getStringList(key).value_or(StringList{})) known.insert(path);
  }
  for (const auto& path : known) {
    if (!path.empty() && index->find(path) == nullptr) index->seedTombstone(path);
  }
  co_await index->flush();
}

QCoro::Task<void> FileServerController::stopBody() {
  std::weak_ptr<int> alive = life_;
  const std::shared_ptr<void> noNewPasses = holdPasses();
  // The folder watch first, then the periodic sync and the relay agents,
  // which serve through the server.
  stopFolderWatch();
  stopSyncTimers();
  // A pass under way would go on downloading and moving files into the
  // trash, and its index would save over the one the next start attaches.
  co_await endPasses();
  if (alive.expired()) co_return;
  remote_->serverStopping = true;
  co_await stopAllAgents();
  if (alive.expired()) co_return;
  // The peers' requests over the bridges are served by this server too, and
  // with the agent gone no signal reaches the sessions any more.
  if (remote_->p2p) co_await remote_->p2p->stopAll();
  if (alive.expired()) co_return;
  if (server_) server_->stop();
  server_.reset();
  std::shared_ptr<FolderIndex> index = std::exchange(index_, nullptr);
  trash_.reset();
  if (index) {
    try {
      co_await index->flush();
    } catch (...) {
      // A failed save is the index's to note; the stop goes on.
    }
  }
  if (alive.expired()) co_return;
  std::exception_ptr writeError;
  try {
    co_await repo_.setFor(settings::kFsRunning, slotId(), false);
  } catch (...) {
    writeError = std::current_exception();
  }
  if (alive.expired()) co_return;
  // Stopped is stopped, whether or not the mark could be written.
  publishChanges(
      {.running = false, .lanUrls = std::vector<std::string>{}, .remoteConnected = false, .clearError = true});
  remote_->serverStopping = false;
  syncHealthTimer();
  if (writeError) std::rethrow_exception(writeError);
}

}  // namespace ql
