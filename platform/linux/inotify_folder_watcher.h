#pragma once
// FolderWatcher over inotify. inotify watches one folder per watch, so the
// tree is watched folder by folder: all of it at Start, and each folder
// created or moved in as its event arrives (its contents at that moment are
// reported as changes, since they may have appeared before the watch). A
// folder moved out or deleted loses its watches. Only events that change
// something are asked for: reads (open, access, close without writing) are
// not, so the server and the scan reading files report nothing.

#include "common/unique_fd.h"
#include "platform/folder_watcher.h"

#include <map>
#include <string>
#include <vector>

namespace ql {

class InotifyFolderWatcher final : public FolderWatcher {
 public:
  explicit InotifyFolderWatcher(FolderWatcherOptions options = {});

  std::string Start(const std::string& root) override;
  int Fd() const override { return fd_.get(); }
  std::vector<FolderChange> ReadChanges() override;

  // Folders watched now.
  std::size_t WatchCount() const { return paths_.size(); }

 private:
  // Watches `folder` and the folders below it; false when one could not be
  // watched because of the limit. Entries found are added to `found`.
  bool AddTree(const std::string& folder, std::vector<FolderChange>* found);
  // 0 on success, else the errno of inotify_add_watch (ENOSPC at the limit).
  int AddOne(const std::string& folder);
  void RemoveTree(const std::string& folder);
  void Reset();

  FolderWatcherOptions options_;
  UniqueFd fd_;
  std::string root_;
  std::map<int, std::string> paths_;  // watch descriptor -> folder
};

}  // namespace ql
