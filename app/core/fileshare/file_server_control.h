#pragma once

#include "app/core/network/billing_records.h"
#include "app/core/slot/file_server_state.h"
#include "app/core/state/async_value.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// What an account brings to a slot's file server: the login, the account's
// shared file-server password, this device's key ("d" + its number) and
// name in the account, and the account's preferred relay.
struct AccountBinding {
  std::string login;
  std::string password;
  std::string deviceKey;
  std::string deviceName;
  std::string preferredRelay;
  bool operator==(const AccountBinding&) const = default;
};

// How the account of a slot relates to this device.
enum class AccountVerdict {
  unreachable,  // the account could not be fetched
  disowned,     // no account, no e-mail, or its devices do not list this one
  ok,
};

// The verdict for an account value as the account holder has it; none while
// it is still loading.
std::optional<AccountVerdict> accountVerdictOf(const AsyncValue<std::optional<BillingAccount>>& account);
// The first device of the account's list marked as the one asking (this
// device), or none.
std::optional<BillingAccountDevice> currentAccountDevice(const std::optional<BillingAccount>& account);

// "d" followed by the number of every device the account lists, in its
// order: the account's devices as the sync names them.
std::vector<std::string> accountDeviceKeys(const BillingAccount& account);

// The file server of one account slot, as the screens, the tray, the shell
// and the account screens use it. Every slot has one (FileServerControllers);
// the product's is FileServerController, tests of the callers use the
// recording double FakeFileServerControl (tests/fakes/fake_file_server).
//
// `state()` is the current FileServerState; `watch` calls back after every
// change. Operations run on the event loop; those that wait return a task.
// User-facing failures of the server land in `state().error` (fixed Russian
// texts) rather than in the task, except where an operation says it throws.
class FileServerControl {
 public:
  using Listener = Observable<FileServerState>::Listener;

  explicit FileServerControl(std::string slotId, FileServerState initial = {})
      : slotId_(std::move(slotId)), state_(std::move(initial)) {}
  virtual ~FileServerControl() = default;
  FileServerControl(const FileServerControl&) = delete;
  FileServerControl& operator=(const FileServerControl&) = delete;

  const std::string& slotId() const { return slotId_; }
  const FileServerState& state() const { return state_.get(); }
  const Observable<FileServerState>& observable() const { return state_; }
  [[nodiscard]] Subscription watch(Listener listener) const { return state_.subscribe(std::move(listener)); }

  // ---- Lifecycle: one after another per slot ----
  // Starts the server (nothing when it runs). Completes when that start is
  // over; a start that could not happen leaves `running` false and says why
  // in `error`.
  virtual QCoro::Task<void> start() = 0;
  virtual QCoro::Task<void> stop() = 0;
  // stop, then start (two steps: a request queued between them runs between).
  virtual QCoro::Task<void> restart() = 0;
  // start when not running, else stop.
  virtual QCoro::Task<void> toggle() { return state().running ? stop() : start(); }
  // Completes once the slot's secrets (the password) have been read into the
  // state; an implementation that holds them from the start returns at once.
  virtual QCoro::Task<void> loadSecrets() { co_return; }

  // ---- Configuration (each stores; a running server follows) ----
  virtual QCoro::Task<void> setPort(int port) = 0;
  virtual QCoro::Task<void> setCredentials(std::string username, std::string password) = 0;
  virtual QCoro::Task<void> setReadOnly(bool readOnly) = 0;
  virtual QCoro::Task<void> regeneratePassword() = 0;

  // ---- Root folder ----
  // Gives a slot without a root folder one (an older install's folder, else
  // a new default folder); nothing when a root is set.
  virtual QCoro::Task<void> ensureDefaultRoot() = 0;
  // Throws FolderRootConflict when another slot's root equals, contains or
  // lies inside the folder; otherwise stores it and restarts a running
  // server.
  virtual QCoro::Task<void> setRoot(std::string folder) = 0;
  // Another slot's root that collides with the folder, or none.
  virtual std::optional<std::string> conflictingSlotRoot(const std::string& folder) = 0;
  // The next sync pass is the first after joining an account: files already
  // in the folder are kept. The account screens call it after a sign-in or
  // link that brings an existing folder into an account.
  virtual QCoro::Task<void> markAccountJoin() = 0;

  // ---- Account binding ----
  virtual QCoro::Task<void> setAccount(AccountBinding binding) = 0;
  // Derives the binding from the account (this device's record, the
  // account's password and relay) and applies it when anything differs, on a
  // later turn of the event loop; notes a device the account does not list.
  virtual void applyAccountToFileServer(const BillingAccount& account) = 0;
  // The account lists devices, but not this one: remote access goes off.
  virtual QCoro::Task<void> noteAccountDisownedThisDevice() = 0;
  // The account could not be fetched.
  virtual QCoro::Task<void> noteAccountUnavailable() = 0;
  // Acts on the slot's account as its holder has it: nothing while loading,
  // else applies it or notes why not (AccountVerdict).
  void syncFileServerFromAccount(const AsyncValue<std::optional<BillingAccount>>& account);

  // ---- Shared files and text ----
  // Copies each existing file into the folder (or the root) under a free
  // name; returns how many were stored. Only temporary copies handed over
  // for sharing are deleted afterwards, never the user's own files.
  virtual QCoro::Task<int> importSharedFiles(std::vector<std::string> paths,
                                             std::optional<std::string> folder = std::nullopt) = 0;
  // Writes the trimmed text as "Поделиться.txt" (or a free variant); 1 when
  // stored, else 0.
  virtual QCoro::Task<int> importSharedText(std::string text, std::optional<std::string> folder = std::nullopt) = 0;

  // ---- Trash of the root (also while the server is stopped) ----
  virtual int trashRetentionDays() = 0;
  virtual QCoro::Task<void> setTrashRetentionDays(int days) = 0;
  virtual QCoro::Task<std::int64_t> refreshTrashSize() = 0;
  virtual QCoro::Task<void> emptyTrash() = 0;
  // Moves a path under the root into the trash and records the deletion for
  // the other devices; false without a root or when the move failed.
  virtual QCoro::Task<bool> deleteToTrash(std::string path) = 0;

  // ---- Remote access and relays ----
  // `byUser` switching off also clears the slot's remote-access autostart.
  virtual QCoro::Task<void> setRemoteEnabled(bool on, bool byUser = false) = 0;
  virtual QCoro::Task<void> setRemoteAutoOffMinutes(int minutes) = 0;
  virtual std::string preferredRelayHost() = 0;
  // The relays the slot knows, in the order they are tried.
  virtual std::vector<std::string> relayHosts() const = 0;
  // Stores the account service's relays, then chooses the fastest when the
  // slot has none preferred yet.
  virtual QCoro::Task<void> setFsRelays(std::vector<FsRelay> relays) = 0;
  // The user's choice: one of relayHosts() becomes the preferred relay.
  virtual QCoro::Task<void> selectRelay(std::string host) = 0;
  // Measures every relay, prefers the fastest (the first when none answers)
  // and returns it.
  virtual QCoro::Task<std::string> detectFastestRelay() = 0;

  // ---- Folder shares ----
  // Publishes a folder inside the root as a read-only public link (starting
  // the server when it is stopped); the folder's existing share when it has
  // one. None, with `error` set, for a folder outside the root.
  virtual QCoro::Task<std::optional<std::string>> addFolderShare(std::string folder) = 0;
  virtual QCoro::Task<void> removeFolderShare(std::string shareId) = 0;
  virtual QCoro::Task<void> setFolderShareEnabled(std::string shareId) = 0;
  virtual QCoro::Task<void> setFolderShareReadOnly(std::string shareId, bool readOnly) = 0;
  // A new token: the old link stops working.
  virtual QCoro::Task<void> regenerateFolderShareToken(std::string shareId) = 0;
  virtual std::optional<FolderShare> shareForPath(const std::string& folder) = 0;
  // Makes the running share agents match the share list.
  virtual QCoro::Task<void> syncShares() = 0;

  // ---- Sync ----
  // One pass with the account's other devices; empty `peers`: the ones the
  // slot knows. Unforced passes keep a minimum gap.
  virtual QCoro::Task<void> syncWithDevices(std::vector<std::string> peers, bool force = false) = 0;
  // Stores the sync switch; the folder watch and the relay follow it.
  virtual QCoro::Task<void> setSyncEnabled(bool enabled) = 0;
  // Forgets what passes learnt about the peers (misses, back-off, version
  // shortcuts), rescans, and completes when a forced pass is done.
  virtual QCoro::Task<void> rescanAll() = 0;
  // Throws this device's index away and restarts a running server, which
  // builds it anew.
  virtual QCoro::Task<void> resetSyncIndex() = 0;
  // A pass with the devices of the slot's account as its holder has it,
  // started on a later turn of the event loop and not awaited (its failure
  // is dropped); nothing while the account loads, failed, or is none.
  void kickAccountSync(const AsyncValue<std::optional<BillingAccount>>& account, bool force = false);

 protected:
  // Publishes a new state to the watchers, then calls `published`.
  void publish(FileServerState next);
  // After every publication (the product pushes the tray here).
  virtual void published() {}
  // Lets a task run on unawaited; its failure is recorded with `what`.
  virtual void detach(QCoro::Task<void> task, std::string what);

 private:
  std::string slotId_;
  Observable<FileServerState> state_;
  Lifetime controlLife_;
};

}  // namespace ql
