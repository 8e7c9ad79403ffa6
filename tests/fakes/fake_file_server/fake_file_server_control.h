#pragma once

#include "app/core/fileshare/file_server_control.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql::test {

// A slot's file server for tests of its callers. Every operation is
// recorded (name and arguments as text) and changes the state the simple
// way: start sets `running` and `boundPort`, stop clears them, setters
// change the configuration, and so on; nothing touches the disk or the
// network. A test sets the state with `setState`, scripts a failing start
// with `failStart`, and colliding roots with `conflictingRoots`.
class FakeFileServerControl final : public FileServerControl {
 public:
  struct Call {
    std::string op;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  explicit FakeFileServerControl(std::string slotId, FileServerState initial = {});

  // ---- Script ----
  void setState(FileServerState next) { publish(std::move(next)); }
  // The next starts end with this error (running false); none: they succeed.
  std::optional<std::string> failStart;
  // The root ensureDefaultRoot gives a slot without one.
  std::string defaultRoot = "/tmp/fake-file-server-root";
  // setRoot throws FolderRootConflict for a folder in this map (folder ->
  // the other slot's root).
  std::map<std::string, std::string> conflictingRoots;
  // The share list cannot be stored: the share changes (add, remove,
  // view-only, new token) throw after recording their call.
  bool shareStoreFails = false;
  // What importSharedFiles returns; none: the number of paths given.
  std::optional<int> importedFiles;
  std::int64_t trashSize = 0;
  std::string preferredRelay;
  // What relayHosts answers; selectRelay ignores a host not in it (unless
  // it is empty).
  std::vector<std::string> relays;
  // What detectFastestRelay prefers; empty: the first of `relays` (no relay
  // answered), else the preferred relay as it stands.
  std::string fastestRelay;

  // ---- Record ----
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(const std::string& op) const;
  int count(const std::string& op) const { return static_cast<int>(callsOf(op).size()); }
  void clearCalls() { calls_.clear(); }

  // ---- FileServerControl ----
  QCoro::Task<void> start() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> restart() override;
  QCoro::Task<void> setPort(int port) override;
  QCoro::Task<void> setCredentials(std::string username, std::string password) override;
  QCoro::Task<void> setReadOnly(bool readOnly) override;
  QCoro::Task<void> regeneratePassword() override;
  QCoro::Task<void> ensureDefaultRoot() override;
  QCoro::Task<void> setRoot(std::string folder) override;
  std::optional<std::string> conflictingSlotRoot(const std::string& folder) override;
  QCoro::Task<void> markAccountJoin() override;
  QCoro::Task<void> setAccount(AccountBinding binding) override;
  void applyAccountToFileServer(const BillingAccount& account) override;
  QCoro::Task<void> noteAccountDisownedThisDevice() override;
  QCoro::Task<void> noteAccountUnavailable() override;
  QCoro::Task<int> importSharedFiles(std::vector<std::string> paths, std::optional<std::string> folder) override;
  QCoro::Task<int> importSharedText(std::string text, std::optional<std::string> folder) override;
  int trashRetentionDays() override { return trashDays_; }
  QCoro::Task<void> setTrashRetentionDays(int days) override;
  QCoro::Task<std::int64_t> refreshTrashSize() override;
  QCoro::Task<void> emptyTrash() override;
  QCoro::Task<bool> deleteToTrash(std::string path) override;
  QCoro::Task<void> setRemoteEnabled(bool on, bool byUser) override;
  QCoro::Task<void> setRemoteAutoOffMinutes(int minutes) override;
  std::string preferredRelayHost() override { return preferredRelay; }
  std::vector<std::string> relayHosts() const override { return relays; }
  QCoro::Task<void> setFsRelays(std::vector<FsRelay> relays) override;
  QCoro::Task<void> selectRelay(std::string host) override;
  QCoro::Task<std::string> detectFastestRelay() override;
  QCoro::Task<std::optional<std::string>> addFolderShare(std::string folder) override;
  QCoro::Task<void> removeFolderShare(std::string shareId) override;
  QCoro::Task<void> setFolderShareEnabled(std::string shareId) override;
  QCoro::Task<void> setFolderShareReadOnly(std::string shareId, bool readOnly) override;
  QCoro::Task<void> regenerateFolderShareToken(std::string shareId) override;
  std::optional<FolderShare> shareForPath(const std::string& folder) override;
  QCoro::Task<void> syncShares() override;
  QCoro::Task<void> syncWithDevices(std::vector<std::string> peers, bool force) override;
  QCoro::Task<void> setSyncEnabled(bool enabled) override;
  QCoro::Task<void> rescanAll() override;
  QCoro::Task<void> resetSyncIndex() override;

 protected:
  // Runs the task to its end here and records a failure as a call
  // "failed:<what>", so tests see everything that was started.
  void detach(QCoro::Task<void> task, std::string what) override;

 private:
  void record(std::string op, std::vector<std::string> args = {}) {
    calls_.push_back({std::move(op), std::move(args)});
  }
  void change(const FileServerState::Changes& changes) { publish(state().copyWith(changes)); }
  void changeConfig(const FileServerConfig::Changes& changes) { change({.config = state().config.copyWith(changes)}); }

  std::vector<Call> calls_;
  int trashDays_ = 3;
  int nextShare_ = 1;
};

}  // namespace ql::test
