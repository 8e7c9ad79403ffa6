/*
 * Measures, creates, renames, copies, moves and deletes entries with blocking calls on the disk.
 * In the tree walks and in transferEntries a symbolic link counts as neither file nor folder,
 * which keeps the recursion inside the tree it was given. Both walks list a folder's names through
 * childNames before going down. Single steps report a failure by exception or errno value, whereas
 * transferEntries and copyFilesInto catch exceptions per path and return counts. No state is kept
 * between calls.
 */
#include "app/features/folder_browser/folder_operations.h"

#include "app/core/fileshare/shared_import.h"
#include "app/core/util/rename_no_replace.h"
#include "app/features/folder_browser/folder_names.h"
#include "app/features/folder_browser/folder_paths.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace ql {
namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

enum class Kind { missing, file, folder, other };

Kind kindNoFollow(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::missing;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  if (S_ISREG(st.st_mode)) return Kind::file;
  return Kind::other;
}

std::vector<std::string> childNames(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) throw std::system_error(errno, std::generic_category(), "cannot list " + folder);
  // The names are gathered in full and the handle is closed on return, so recursive callers hold
  // no open directory while they go deeper.
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) throw std::system_error(errno, std::generic_category(), "cannot list " + folder);
      return names;
    }
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
}

// Adds the files below `folder`; false when a folder could not be read,
// which ends the whole walk.
bool addTree(const std::string& folder, FolderSize& total) {
  std::vector<std::string> names;
  try {
    names = childNames(folder);
  } catch (const std::system_error&) {
    return false;
  }
  for (const auto& name : names) {
    const std::string path = joinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!addTree(path, total)) return false;
    } else if (S_ISREG(st.st_mode)) {
      total.bytes += static_cast<std::int64_t>(st.st_size);
      ++total.files;
    }
  }
  return true;
}

}  // namespace

FolderSize computeSize(const std::string& path) {
  FolderSize total;
  switch (kindNoFollow(path)) {
    case Kind::file: {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) total = {static_cast<std::int64_t>(st.st_size), 1};
      break;
    }
    case Kind::folder:
      addTree(path, total);
      break;
    default:
      break;
  }
  return total;
}

std::string formatSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // The unit limit keeps the index inside kUnits, so very large values stay in TB. 1,572,864 bytes
  // become 1536 KB, then 1.5 with unit 1, giving "1.5 MB"; 5 * 2^50 bytes give "5120 TB".
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  if (value < 10.0) {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", std::round(value), kUnits[unit]);
  }
  return text;
}

bool makeFolder(const std::string& folder, const std::string& name) {
  const std::string path = joinPath(folder, name);
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // errno is saved because the lstat inside kindNoFollow may overwrite it before the throw. A link
  // to a folder under this name is not accepted as the folder.
  const int err = errno;
  if (err == EEXIST && kindNoFollow(path) == Kind::folder) return true;
  throw std::system_error(err, std::generic_category(), "cannot make " + path);
}

int renameEntry(const std::string& path, const std::string& newName) {
  const std::string target = joinPath(parentPath(path), newName);
  struct stat from {
  }, to{};
  if (::lstat(path.c_str(), &from) != 0) return errno;
  if (::lstat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
    // The same entry under another spelling (a case-insensitive volume):
    // only the letter case changes, nothing else can be lost.
    return ::rename(path.c_str(), target.c_str()) == 0 ? 0 : errno;
  }
  // Covers a free name and one held by a different entry. The lstat above may be out of date by
  // now, so refusing a taken name is left to the rename itself.
  return renameNoReplace(path, target);
}

void copyFileNoReplace(const std::string& from, const std::string& to) {
  std::error_code ec;
  // copy_options::none fails on an existing target instead of replacing it.
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) throw std::system_error(ec, "cannot copy " + from);
}

// `to` must not lie inside `from`: it is made before `from` is listed, so the walk would find its
// own copy and go ever deeper. transferEntries compares the two paths before it calls this.
void copyDirectory(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) throw std::system_error(ec, "cannot make " + to);
  for (const auto& name : childNames(from)) {
    const std::string source = joinPath(from, name);
    const std::string target = joinPath(to, name);
    switch (kindNoFollow(source)) {
      case Kind::folder:
        copyDirectory(source, target);
        break;
      case Kind::file:
        copyFileNoReplace(source, target);
        break;
      default:
        break;
    }
  }
}

// The order of the tests picks the answer: an entry sent to the folder it is already in would
// otherwise be reported as targetTaken, by itself. transferEntries repeats the first two tests and
// leaves the third to renameNoReplace.
MoveCheck checkMove(const std::string& path, bool folder, const std::string& destination) {
  if (folder && isSameOrInside(destination, path)) return MoveCheck::intoItself;
  if (withoutTrailingSeparator(destination) == parentPath(path)) return MoveCheck::sameFolder;
  if (kindNoFollow(joinPath(destination, entryName(path))) != Kind::missing) return MoveCheck::targetTaken;
  return MoveCheck::ok;
}

TransferResult transferEntries(const std::vector<std::string>& paths, const std::string& destination, bool move) {
  TransferResult result;
  for (const auto& path : paths) {
    const Kind kind = kindNoFollow(path);
    if (kind != Kind::file && kind != Kind::folder) {
      ++result.failed;
      continue;
    }
    const bool folder = kind == Kind::folder;
    if (folder && isSameOrInside(destination, path)) {
      ++result.failed;
      continue;
    }
    try {
      if (move) {
        // Skips both counters: moving three paths, of which one is already here and one meets a
        // taken name, returns 1 succeeded and 1 failed if the third goes through.
        if (withoutTrailingSeparator(destination) == parentPath(path)) continue;
        const int err = renameNoReplace(path, joinPath(destination, entryName(path)));
        if (err != 0) throw std::system_error(err, std::generic_category(), "cannot move " + path);
      } else {
        // Asked for per path, after earlier copies have reached the disk, so two sources both
        // called a.txt do not share one target.
        const std::string target = uniqueDest(destination, entryName(path));
        if (folder) {
          copyDirectory(path, target);
        } else {
          copyFileNoReplace(path, target);
        }
      }
      ++result.succeeded;
    } catch (const std::exception&) {
      ++result.failed;
    }
  }
  return result;
}

int copyFilesInto(const std::vector<std::string>& paths, const std::string& folder) {
  int copied = 0;
  for (const auto& path : paths) {
    struct stat st {};
    // stat follows links here, unlike the check in transferEntries, so a link to a file is copied
    // as that file's content under the link's name.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    try {
      copyFileNoReplace(path, uniqueDest(folder, entryName(path)));
      ++copied;
    } catch (const std::exception&) {
      // Skipped: the count tells the user what was stored.
    }
  }
  return copied;
}

void deleteForever(const std::string& path) {
  std::error_code ec;
  // A missing path is not an error for remove_all, and a link is removed without touching its
  // target. On failure, part of a folder may already be gone.
  fs::remove_all(path, ec);
  if (ec) throw std::system_error(ec, "cannot delete " + path);
}

}  // namespace ql
