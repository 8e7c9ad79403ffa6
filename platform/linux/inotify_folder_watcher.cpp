#include "platform/linux/inotify_folder_watcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {

namespace {

// What counts as a change; reads are left out on purpose.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsWithin(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

std::unique_ptr<FolderWatcher> MakeFolderWatcher(FolderWatcherOptions options) {
  return std::make_unique<InotifyFolderWatcher>(options);
}

InotifyFolderWatcher::InotifyFolderWatcher(FolderWatcherOptions options) : options_(options) {}

void InotifyFolderWatcher::Reset() {
  fd_.reset();
  paths_.clear();
  root_.clear();
}

std::string InotifyFolderWatcher::Start(const std::string& root) {
  Reset();
  const std::string folder = WithoutTrailingSlash(root);
  if (folder.empty() || !IsFolder(folder)) return "not a folder: " + root;
  fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_.valid()) return std::string("inotify_init1: ") + std::strerror(errno);
  root_ = folder;
  if (const int err = AddOne(folder); err != 0) {
    Reset();
    return "cannot watch " + folder + ": " + std::strerror(err);
  }
  if (options_.recursive && !AddTree(folder, nullptr)) {
    // Part of the tree would go unseen: better none, and the owner polls.
    Reset();
    return "the system's limit of watched folders was reached";
  }
  return {};
}

int InotifyFolderWatcher::AddOne(const std::string& folder) {
  if (options_.maxWatches != 0 && paths_.size() >= options_.maxWatches) return ENOSPC;
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kMask);
  if (wd < 0) return errno;
  paths_[wd] = folder;
  return 0;
}

bool InotifyFolderWatcher::AddTree(const std::string& folder, std::vector<FolderChange>* found) {
  // The folder itself is watched by the caller; its sub-folders here, depth
  // first, with an explicit stack (no recursion on deep trees).
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(current.c_str());
    if (!dir) continue;  // gone or unreadable meanwhile: nothing to watch there
    while (const dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const std::string path = current + "/" + name;
      if (found) found->push_back({path, false});
      const bool folderEntry = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && IsFolder(path));
      if (!folderEntry) continue;
      const int err = AddOne(path);
      if (err == ENOSPC || err == ENOMEM) {
        ::closedir(dir);
        return false;
      }
      // Any other failure (removed meanwhile, no access): that folder is
      // left out; its parent still reports it being replaced or removed.
      if (err == 0) pending.push_back(path);
    }
    ::closedir(dir);
  }
  return true;
}

void InotifyFolderWatcher::RemoveTree(const std::string& folder) {
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (IsWithin(it->second, folder)) {
      ::inotify_rm_watch(fd_.get(), it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<FolderChange> InotifyFolderWatcher::ReadChanges() {
  std::vector<FolderChange> out;
  if (!fd_.valid()) return out;
  alignas(inotify_event) char buffer[64 * 1024];
  const auto add = [&out](FolderChange change) {
    if (out.empty() || !(out.back() == change)) out.push_back(std::move(change));
  };
  for (;;) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        add({root_, true});
        continue;
      }
      const auto it = paths_.find(ev->wd);
      if (ev->mask & IN_IGNORED) {
        if (it != paths_.end()) paths_.erase(it);
        continue;
      }
      if (it == paths_.end()) continue;  // a watch removed with its folder
      const std::string path = ev->len > 0 ? it->second + "/" + ev->name : it->second;
      add({path, false});
      if (!(ev->mask & IN_ISDIR) || !options_.recursive) continue;
      if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
        std::vector<FolderChange> found;
        const int err = AddOne(path);
        const bool whole = err == ENOSPC || err == ENOMEM ? false : (err != 0 || AddTree(path, &found));
        for (auto& f : found) add(std::move(f));
        // The folder (or part of it) cannot be watched: its owner learns
        // that changes below it will go unseen.
        if (!whole) add({path, true});
      } else if (ev->mask & IN_MOVED_FROM) {
        RemoveTree(path);
      }
    }
  }
  return out;
}

}  // namespace ql
