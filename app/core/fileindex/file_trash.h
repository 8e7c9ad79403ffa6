#pragma once

#include "app/core/state/clock.h"
#include "app/core/util/listing_order.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class FileAttributes;
class FolderIndex;

// A path about to be deleted, in index form, and whether it is a folder.
struct DoomedPath {
  std::string relPath;
  bool isDir = false;
  bool operator==(const DoomedPath&) const = default;
};

// The trash folder "Корзина" at the top of a shared root: deleted items move
// there under a time-stamped name ("report~20250131-142501.pdf") at their
// own relative folder, and are removed for good after the retention period.
// One per running file server; below 1 retention day deletions are final.
// The file work of every operation runs on a worker thread.
class FileTrash {
 public:
  // Renames without replacing anything at `to`; returns 0 or an errno value
  // (EEXIST when `to` is taken, EXDEV across file systems).
  using RenameNoReplace = std::function<int(const std::string& from, const std::string& to)>;

  struct Options {
    const Clock* clock = nullptr;          // null: the system clock
    FileAttributes* attributes = nullptr;  // null: FileAttributes::standard()
    RenameNoReplace rename;                // empty: renameat2(RENAME_NOREPLACE)
  };

  static constexpr const char* kFolderName = kTrashName;
  static constexpr const char* kDesktopIni =
      "[.ShellClassInfo]\r\n"
      "IconResource=%SystemRoot%\\system32\\imageres.dll,-54\r\n"
      "InfoTip=Удалённое синхронизацией хранится здесь\r\n";

  FileTrash(std::string root, int retentionDays);
  FileTrash(std::string root, int retentionDays, Options options);
  ~FileTrash();

  const std::string& root() const;
  int retentionDays() const;
  std::string trashDir() const;

  // True when the item is gone from its place (or was not there).
  QCoro::Task<bool> moveIn(std::string absolutePath);
  // Moves a trashed item back to its place without its stamp; nullopt when
  // the place is taken or the item is not in the trash.
  QCoro::Task<std::optional<std::string>> restore(std::string trashedPath);
  // Deletes trashed files older than the retention; returns how many.
  QCoro::Task<int> gc();
  QCoro::Task<std::int64_t> sizeBytes();
  QCoro::Task<void> empty();
  // Creates the trash folder and its "desktop.ini".
  QCoro::Task<void> ensureChrome();

  // The trashed form of a name with a stamp ("yyyyMMdd-HHmmss") and, for a
  // second item of the same name within one second, a counter from 2.
  static std::string trashedName(const std::string& name, const std::string& stamp, int counter = 1);
  // Local time of `ms` as "yyyyMMdd-HHmmss".
  static std::string stampOf(std::int64_t ms);
  // When a trashed path was deleted, from the deepest stamp it carries.
  static std::optional<std::int64_t> deletedAtOf(const std::string& path);
  // The relative path an item had before it was trashed.
  static std::string stripStamp(const std::string& relPath);

  // What a deletion of `absolutePath` removes, in the index's terms
  // (blocking, for a worker thread; empty without an index or for a path
  // outside its root). The caller keeps the index alive until it returns.
  static std::vector<DoomedPath> doomedPathsOf(const std::string& absolutePath, const FolderIndex* index);
  // Tombstones for the doomed paths the index has not seen yet, then saves
  // the index at once (held until the save is done).
  static QCoro::Task<void> markDeletedInIndex(std::shared_ptr<FolderIndex> index, std::vector<DoomedPath> doomed);

  struct Core;

 private:
  std::shared_ptr<const Core> core_;
};

// Moves an item into the trash and records its deletion in the index; false
// (and the index untouched) when the move failed. Index and trash are held
// across the worker waits, so whoever handed them over may let them go.
QCoro::Task<bool> deleteToTrashAndMarkIndex(std::string absolutePath, std::shared_ptr<FolderIndex> index,
                                            std::shared_ptr<FileTrash> trash);

}  // namespace ql
