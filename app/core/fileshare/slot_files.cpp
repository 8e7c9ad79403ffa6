// Shared files and text stored in the slot's root, and the root's trash.
#include "app/core/fileshare/slot_files.h"

#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/shared_import.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace ql {

namespace {

// Not a coroutine: GCC 12 can copy a closure with owning captures bitwise
// when it is made inside one.
QFuture<int> startImport(std::string dest, std::vector<std::string> paths, QString tempDir) {
  // The closure owns its copies of all three values, so the worker can finish even if the
  // coroutine that started it is gone.
  return QtConcurrent::run([dest = std::move(dest), paths = std::move(paths), tempDir = std::move(tempDir)] {
    return importFilesInto(dest, paths, tempDir);
  });
}

}  // namespace

SlotFiles::SlotFiles(SlotContext context, Hooks hooks) : context_(std::move(context)), hooks_(std::move(hooks)) {}

SlotFiles::~SlotFiles() = default;

// ---- Shared files and text ----

QCoro::Task<int> SlotFiles::importFiles(std::vector<std::string> paths, std::optional<std::string> folder) {
  // A failure of ensureRoot reaches the caller from here, whereas importText catches it and
  // reports 0.
  if (paths.empty()) co_return 0;
  LifeToken life = life_.token();
  co_await hooks_.ensureRoot();
  if (life.gone()) co_return 0;
  // Read after the wait, so that a root set in the meantime is the one used.
  const std::string root = state().config.rootPath;
  if (root.empty()) {
    context_.state.publish({.error = std::string(kNoRootForFiles)});
    co_return 0;
  }
  const std::string dest = destWithin(root, folder);
  // This folder decides which sources importFilesInto deletes once they are copied.
  const QString tempDir = hooks_.sharedTempDir.isEmpty() ? sharedItemsTempDir() : hooks_.sharedTempDir;
  // The copies run on a worker thread: a large file never freezes the window.
  QFuture<int> copies = startImport(dest, std::move(paths), tempDir);
  const int stored = co_await copies;
  // The files are already on disk by now, so the count is returned even when this object is gone;
  // only the publish is skipped.
  if (life.gone()) co_return stored;
  // When nothing was stored, an error already shown stays.
  if (stored > 0) context_.state.publish({.clearError = true});
  co_return stored;
}

QCoro::Task<int> SlotFiles::importText(std::string text, std::optional<std::string> folder) {
  // The trimmed text is also what gets stored: "  hi\n" is written as "hi", and text of blanks
  // alone counts as nothing to import.
  const std::string trimmed = QString::fromStdString(text).trimmed().toStdString();
  if (trimmed.empty()) co_return 0;
  LifeToken life = life_.token();
  try {
    co_await hooks_.ensureRoot();
  } catch (const std::exception&) {
    co_return 0;
  }
  if (life.gone()) co_return 0;
  const std::string root = state().config.rootPath;
  if (root.empty()) co_return 0;
  if (!writeNewTextFile(destWithin(root, folder), kSharedTextName, trimmed)) co_return 0;
  context_.state.publish({.clearError = true});
  co_return 1;
}

// ---- Trash ----

int SlotFiles::retentionDays() {
  // Clamped while still 64 bits wide, so the cast cannot overflow: a stored 40000 gives 36500 and
  // -5 gives 0.
  return static_cast<int>(
      std::clamp<std::int64_t>(context_.settings->getFor(settings::kFsTrashDays, context_.slotId), 0, 36500));
}

std::shared_ptr<FileTrash> SlotFiles::makeRunningTrash(const std::string& root) {
  trash_ = std::make_shared<FileTrash>(root, retentionDays());
  return trash_;
}

void SlotFiles::dropTrash() { trash_.reset(); }

// Shares the running server's trash when there is one; its own retention then applies and the
// argument is ignored. Otherwise each call makes a fresh object on the root, so callers check
// first that the root is not empty.
std::shared_ptr<FileTrash> SlotFiles::currentTrash(int retentionDays) {
  if (hooks_.server() && trash_) return trash_;
  return std::make_shared<FileTrash>(state().config.rootPath, retentionDays);
}

QCoro::Task<void> SlotFiles::setRetentionDays(int days) {
  if (days < 0) days = 0;
  LifeToken life = life_.token();
  co_await context_.settings->setFor(settings::kFsTrashDays, context_.slotId, std::int64_t{days});
  life.ensure();
  const std::string root = state().config.rootPath;
  if (!root.empty()) {
    auto trash = std::make_shared<FileTrash>(root, days);
    // The server and currentTrash must hold the same object. While the server is stopped,
    // currentTrash passes over this one.
    trash_ = trash;
    if (WebDavServer* server = hooks_.server()) server->setTrash(trash);
  }
  // Views read the retention again.
  context_.state.publish({});
}

QCoro::Task<std::int64_t> SlotFiles::refreshSize() {
  if (state().config.rootPath.empty()) co_return 0;
  LifeToken life = life_.token();
  // The local pointer keeps the trash alive across the wait, even if dropTrash or setRetentionDays
  // replaces the member meanwhile.
  std::shared_ptr<FileTrash> trash = currentTrash(3);
  const std::int64_t size = co_await trash->sizeBytes();
  if (life.alive()) context_.state.publish({.trashBytes = size});
  co_return size;
}

QCoro::Task<void> SlotFiles::empty() {
  if (state().config.rootPath.empty()) co_return;
  LifeToken life = life_.token();
  std::shared_ptr<FileTrash> trash = currentTrash(retentionDays());
  co_await trash->empty();
  life.ensure();
  // Measures again, so the published size matches the emptied trash.
  co_await refreshSize();
}

QCoro::Task<bool> SlotFiles::deleteToTrash(std::string path) {
  const std::string root = state().config.rootPath;
  if (root.empty()) co_return false;
  // Only what lies under the root goes into its trash: anything else is no
  // file of this server.
  const QString cleanRoot = QDir::cleanPath(QFileInfo(QString::fromStdString(root)).absoluteFilePath());
  const QString cleanPath = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
  // The closing slash keeps siblings out: with root /data/files, /data/files2/a does not match,
  // nor does the root itself. Since ".." is folded first, /data/files/../x becomes /data/x and is
  // refused.
  const QString prefix = cleanRoot.endsWith('/') ? cleanRoot : cleanRoot + '/';
  if (!cleanPath.startsWith(prefix)) co_return false;
  std::shared_ptr<FileTrash> trash = currentTrash(retentionDays());
  std::shared_ptr<FolderIndex> index = hooks_.index();
  // Only locals are used from here on, so no life check is needed after the wait.
  const bool moved = co_await deleteToTrashAndMarkIndex(cleanPath.toStdString(), index, trash);
  co_return moved;
}

}  // namespace ql
