#pragma once
// The lock file the paste helper's hot-key watcher ("--watch") holds while it
// runs, so only one watcher runs per user: a QLockFile whose first line is
// the watcher's process id. Start-up (which starts the watcher), the
// settings screen (which stops it) and the paste helper itself take its
// path from here.

#include <optional>
#include <string>
#include <sys/types.h>

namespace ql {

// "$XDG_RUNTIME_DIR/ql_paste_helper-watch.lock"; without a runtime folder,
// "watch.lock" in a folder private to the user in the temporary folder
// ("<tmp>/ql_paste_helper-<uid>", made 0700 when missing).
std::string pasteHelperWatchLockPath();

// The process id on the lock file's first line when that process still
// runs; none when the file is missing, unreadable or names no live process.
std::optional<pid_t> runningPasteHelperWatcher(const std::string& lockPath);

}  // namespace ql
