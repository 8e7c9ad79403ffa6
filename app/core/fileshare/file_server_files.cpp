// Shared files and text stored in the slot's root, and the root's trash.
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/shared_import.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace ql {

namespace {

// Not a coroutine: GCC 12 can copy a closure with owning captures bitwise
// when it is made inside one.
QFuture<int> startImport(std::string dest, std::vector<std::string> paths, QString tempDir) {
  // The closure owns its strings and holds nothing of the controller, so the copying can finish on
  // its worker thread even when the controller is gone by then.
  return QtConcurrent::run([dest = std::move(dest), paths = std::move(paths), tempDir = std::move(tempDir)] {
    return importFilesInto(dest, paths, tempDir);
  });
}

}  // namespace

// ---- Shared files and text ----

QCoro::Task<int> FileServerController::importSharedFiles(std::vector<std::string> paths,
                                                         std::optional<std::string> folder) {
  if (paths.empty()) co_return 0;
  // The weak pointer lives in the coroutine's own frame, so it can be asked after a suspension
  // without touching a controller that may have been destroyed meanwhile.
  std::weak_ptr<int> alive = life_;
  co_await ensureDefaultRoot();
  if (alive.expired()) co_return 0;
  const std::string root = state().config.rootPath;
  if (root.empty()) {
    publishChanges({.error = std::string(kNoRootForFiles)});
    co_return 0;
  }
  const std::string dest = destWithin(root, folder);
  const QString tempDir = options_.sharedTempDir.isEmpty() ? sharedItemsTempDir() : options_.sharedTempDir;
  // The copies run on a worker thread: a large file never freezes the window.
  QFuture<int> copies = startImport(dest, std::move(paths), tempDir);
  const int stored = co_await copies;
  // The files are on disk by now, so their number is returned even when no controller is left to
  // publish anything.
  if (alive.expired()) co_return stored;
  if (stored > 0) publishChanges({.clearError = true});
  co_return stored;
}

// Returns 1 when a file was written and 0 otherwise. Unlike importSharedFiles it publishes no
// error for a missing root, and a failure while making the default root also ends as 0 instead of
// reaching the caller.
QCoro::Task<int> FileServerController::importSharedText(std::string text, std::optional<std::string> folder) {
  const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
  if (trimmed.empty()) co_return 0;
  std::weak_ptr<int> alive = life_;
  try {
    co_await ensureDefaultRoot();
  } catch (const std::exception&) {
    co_return 0;
  }
  if (alive.expired()) co_return 0;
  const std::string root = state().config.rootPath;
  if (root.empty()) co_return 0;
  if (!writeNewTextFile(destWithin(root, folder), kSharedTextName, trimmed)) co_return 0;
  publishChanges({.clearError = true});
  co_return 1;
}

// ---- Trash ----

int FileServerController::trashRetentionDays() {
  // Clamped while still 64 bits wide, so the narrowing to int cannot change the value: -5 becomes
  // 0 and 40000 becomes 36500.
  return static_cast<int>(std::clamp<std::int64_t>(repo_.getFor(settings::kFsTrashDays, slotId()), 0, 36500));
}

std::shared_ptr<FileTrash> FileServerController::currentTrash(int retentionDays) {
  // With a server running, its own trash is shared and the argument is ignored; otherwise a
  // temporary one is made over the present root.
  if (server_ && trash_) return trash_;
  return std::make_shared<FileTrash>(state().config.rootPath, retentionDays);
}

QCoro::Task<void> FileServerController::setTrashRetentionDays(int days) {
  if (days < 0) days = 0;
  std::weak_ptr<int> alive = life_;
  co_await repo_.setFor(settings::kFsTrashDays, slotId(), std::int64_t{days});
  ensureAlive(alive);
  const std::string root = state().config.rootPath;
  if (!root.empty()) {
    // The retention is handed over at construction, so a new number of days takes a new trash
    // object, which the running server must receive too.
    auto trash = std::make_shared<FileTrash>(root, days);
    trash_ = trash;
    if (server_) server_->setTrash(trash);
  }
  // Views read the retention again.
  publish(state());
}

QCoro::Task<std::int64_t> FileServerController::refreshTrashSize() {
  if (state().config.rootPath.empty()) co_return 0;
  std::weak_ptr<int> alive = life_;
  std::shared_ptr<FileTrash> trash = currentTrash(3);
  const std::int64_t size = co_await trash->sizeBytes();
  if (!alive.expired()) publishChanges({.trashBytes = size});
  co_return size;
}

QCoro::Task<void> FileServerController::emptyTrash() {
  if (state().config.rootPath.empty()) co_return;
  std::weak_ptr<int> alive = life_;
  std::shared_ptr<FileTrash> trash = currentTrash(trashRetentionDays());
  co_await trash->empty();
  ensureAlive(alive);
  co_await refreshTrashSize();
}

QCoro::Task<bool> FileServerController::deleteToTrash(std::string path) {
  const std::string root = state().config.rootPath;
  if (root.empty()) co_return false;
  // Only what lies under the root goes into its trash: anything else is no
  // file of this server.
  const QString cleanRoot = QDir::cleanPath(QFileInfo(QString::fromStdString(root)).absoluteFilePath());
  const QString cleanPath = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
  // The closing slash makes the test respect folder borders: with root /srv/a, /srv/a/x passes,
  // while /srv/ab/x and the root itself do not. Cleaning comes first, so /srv/a/../b/x is compared
  // as /srv/b/x and refused.
  const QString prefix = cleanRoot.endsWith('/') ? cleanRoot : cleanRoot + '/';
  if (!cleanPath.startsWith(prefix)) co_return false;
  std::shared_ptr<FileTrash> trash = currentTrash(trashRetentionDays());
  // A local share keeps the index alive if a stop lets go of the member while the move is
  // suspended.
  std::shared_ptr<FolderIndex> index = index_;
  const bool moved = co_await deleteToTrashAndMarkIndex(cleanPath.toStdString(), index, trash);
  co_return moved;
}

}  // namespace ql
