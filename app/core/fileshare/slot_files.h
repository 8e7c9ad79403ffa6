#pragma once

#include "app/core/slot/slot_context.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class FileTrash;
class FolderIndex;
class WebDavServer;

// A slot's files from outside the server: shared files and text stored in
// its root, and the root's trash (retention, size, emptying, deletions from
// the desktop). The running server's trash is made here when the server
// attaches its root, so the server, the sync and the screens use one.
class SlotFiles {
 public:
  static constexpr const char* kNoRootForFiles = "Выберите папку файл-сервера, чтобы принимать файлы";
  static constexpr const char* kSharedTextName = "Поделиться.txt";

  struct Hooks {
    // Chooses the default root when none is set (the controller's root
    // checks).
    std::function<QCoro::Task<void>()> ensureRoot;
    // The running server (null while stopped) and its index (null without
    // one).
    std::function<WebDavServer*()> server;
    std::function<std::shared_ptr<FolderIndex>()> index;
    // Where temporary copies of shared files are handed over; only files in
    // there are deleted after an import. Empty: sharedItemsTempDir().
    QString sharedTempDir;
  };

  SlotFiles(SlotContext context, Hooks hooks);
  ~SlotFiles();

  // How many of the files or the text were stored; a missing root sets the
  // state's error (files) or stores nothing (text).
  QCoro::Task<int> importFiles(std::vector<std::string> paths, std::optional<std::string> folder);
  QCoro::Task<int> importText(std::string text, std::optional<std::string> folder);

  int retentionDays();
  QCoro::Task<void> setRetentionDays(int days);
  QCoro::Task<std::int64_t> refreshSize();
  QCoro::Task<void> empty();
  // Moves a file below the root into its trash and marks it deleted in the
  // index; false for anything outside the root.
  QCoro::Task<bool> deleteToTrash(std::string path);

  // The trash of a server attaching `root`: made now and kept until
  // `dropTrash` (the server's stop).
  std::shared_ptr<FileTrash> makeRunningTrash(const std::string& root);
  void dropTrash();
  // The running server's trash; null while stopped.
  std::shared_ptr<FileTrash> runningTrash() const { return trash_; }

 private:
  // The trash to use now: the running server's, else one for the root.
  std::shared_ptr<FileTrash> currentTrash(int retentionDays);
  const FileServerState& state() const { return context_.state.current(); }

  SlotContext context_;
  Hooks hooks_;
  std::shared_ptr<FileTrash> trash_;
  Lifetime life_;
};

}  // namespace ql
