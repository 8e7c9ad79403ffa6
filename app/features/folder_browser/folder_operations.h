#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ql {

// The folder browser's file-system steps, free of any screen so that they
// run on a worker and are tested on temporary folders. None of them ever
// replaces an existing entry.

struct FolderSize {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  bool operator==(const FolderSize&) const = default;
};

// A file: its length and 1. A folder: every file below it, links not
// followed; a file whose length cannot be read is skipped, and a folder
// that cannot be read ends the walk with the totals so far. Anything else
// (or a missing path): nothing.
FolderSize computeSize(const std::string& path);

// "512 B", "1.5 KB", "15 KB", ... up to TB (one decimal below 10).
std::string formatSize(std::int64_t bytes);

// Makes `name` (already sanitised) in `folder`: true when made or already
// a folder; throws std::system_error otherwise (a file of that name
// included). Parents are not made.
bool makeFolder(const std::string& folder, const std::string& name);

// Renames an entry within its folder; 0 or an errno value (EEXIST when
// another entry holds the name). A change of letter case only, where the
// other holder is the entry itself, is allowed.
int renameEntry(const std::string& path, const std::string& newName);

// Copies a file to `to`, which must be free; throws std::system_error.
void copyFileNoReplace(const std::string& from, const std::string& to);
// Copies a folder's tree into `to` (made with its parents); links and
// special files are skipped. Errors are thrown; what was copied stays.
void copyDirectory(const std::string& from, const std::string& to);

// Why one entry cannot go to a destination, before anything is touched.
enum class MoveCheck { ok, intoItself, sameFolder, targetTaken };
MoveCheck checkMove(const std::string& path, bool folder, const std::string& destination);

struct TransferResult {
  int succeeded = 0;
  int failed = 0;
};

// Copies or moves each path into `destination`, in order, going on after a
// failure: a folder into itself or below itself fails, a move into the
// folder it already is in is skipped (counted neither way), a move onto a
// taken name fails, a copy takes a free name.
TransferResult transferEntries(const std::vector<std::string>& paths, const std::string& destination, bool move);

// Copies each existing file (not folders) into `folder` under a free name;
// how many were copied. Missing paths and failed copies are skipped.
int copyFilesInto(const std::vector<std::string>& paths, const std::string& folder);

// Deletes a file, or a folder with everything in it; throws on failure.
void deleteForever(const std::string& path);

}  // namespace ql
