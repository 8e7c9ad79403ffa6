#pragma once
// Change notifications for a whole folder tree. The watcher is driven by its
// owner's event loop: `Fd()` becomes readable when changes are waiting, and
// `ReadChanges()` takes them without blocking. No threads of its own.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ql {

struct FolderChange {
  // The changed entry's full path (the folder's own path for a change of
  // the folder itself). For a lost change, the root.
  std::string path;
  // Changes were lost (the kernel's queue ran over, or a new sub-folder
  // could not be watched): anything below `path` may have changed.
  bool lost = false;
  bool operator==(const FolderChange&) const = default;
};

class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // Starts watching `root` and every folder below it, and every folder
  // created (or moved in) later (only `root` itself when not recursive). An error text when the tree cannot be
  // watched whole (the root is missing, or the system's watch limit was
  // reached); the watcher then watches nothing and its owner has to poll.
  virtual std::string Start(const std::string& root) = 0;
  // Readable while changes are waiting; -1 before a successful Start.
  virtual int Fd() const = 0;
  // The changes waiting now (possibly none); never blocks.
  virtual std::vector<FolderChange> ReadChanges() = 0;
};

struct FolderWatcherOptions {
  // At most this many folders are watched (0: only the system's limit);
  // one more counts as reaching the limit.
  std::size_t maxWatches = 0;
  // False: only the folder given to Start, not the folders below it (a
  // browser showing one folder needs its direct children only).
  bool recursive = true;
};

// The system's watcher (inotify on Linux).
std::unique_ptr<FolderWatcher> MakeFolderWatcher(FolderWatcherOptions options = {});

}  // namespace ql
