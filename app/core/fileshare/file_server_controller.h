#pragma once

#include "app/core/fileshare/file_server_control.h"
#include "app/core/fileshare/remote/relay_choice.h"
#include "app/core/fileshare/remote/remote_access_options.h"
#include "app/core/fileshare/remote/slot_remote_access.h"
#include "app/core/fileshare/slot_files.h"
#include "app/core/fileshare/slot_folder_watch.h"
#include "app/core/slot/crypto_random.h"
#include "app/core/slot/slot_context.h"
#include "app/core/state/clock.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/operation_queue.h"
#include "app/core/state/timer_source.h"
#include "app/core/sync/peer_candidates.h"
#include "app/core/sync/slot_sync_pass.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

class ErrorLog;
class ErrorNotes;
class FileHashCache;
class FileTrash;
class FolderIndex;
class HostChannel;
class NetworkInterfaceList;
class P2pSessionManager;
class RandomSource;
class SettingsStore;
class FolderWatcher;
class WebDavServer;
struct ServerAddresses;

// What a slot's controller is built from; everything but the settings store
// has a default.
struct FileServerControllerOptions {
  SettingsStore* repo = nullptr;  // required
  // The desktop host ("quilvpn/vpn"), for the tray pushes; null: none.
  HostChannel* host = nullptr;
  // Developer notes (the error log); null: ErrorNotes::standard().
  ErrorNotes* notes = nullptr;
  // Where failures of work nobody awaits are recorded.
  std::weak_ptr<ErrorLog> errorLog;
  // The machine's interfaces (the server's local addresses); null: none.
  const NetworkInterfaceList* interfaces = nullptr;
  const Clock* clock = nullptr;     // null: the system clock
  TimerSource* timers = nullptr;    // null: Qt timers
  QString supportDir;               // the folder indexes; empty: the application's support folder
  FileHashCache* hashes = nullptr;  // null: FileHashCache::instance()
  // Draws the generated password and remote code; null: the system's
  // cryptographically secure generator.
  RandomSource* random = nullptr;
  // The remux's ffmpeg; empty: findFfmpegBinary.
  std::function<std::optional<QString>()> findFfmpeg;
  // The user's home folder; empty: HOME, else USERPROFILE.
  std::function<QString()> homeDir;
  // The documents folder, the default root's second choice; empty: the
  // system's.
  std::function<QString()> documentsDir;
  // The platform's locale name ("en_US"); empty: the system's.
  std::function<QString()> platformLocale;
  // The machine's host name; empty: the system's.
  std::function<QString()> hostName;
  // Where temporary copies of shared files are handed over; only files in
  // there are deleted after an import. Empty: sharedItemsTempDir().
  QString sharedTempDir;
  // The loopback addresses of `interfaces` count as local-network addresses:
  // advertised to peers and searched by LAN discovery. Only for several
  // devices of a test on one machine.
  bool loopbackAsLan = false;
  // How long each step of one LAN discovery probe may take.
  std::chrono::milliseconds lanProbeLimit{600};
  // Tests only: when not empty, the only authorities the sync pass trusts on
  // its relay routes (a stand-in relay's test CA). Empty in the product,
  // which keeps the system's trust store.
  QList<QSslCertificate> testCaCertificates;
  // Makes the file manager's "send to" commands copy into the root
  // (DesktopShareTarget); called when a root is set or ensured and when the
  // server starts. Empty: none.
  std::function<void(const std::string& root)> installShareTarget;
  // Makes the watcher of the running server's root folder; empty: the
  // system's (MakeFolderWatcher). When it cannot start, polling alone
  // covers the folder.
  std::function<std::unique_ptr<FolderWatcher>()> folderWatcher;
  // The relay agents, the relay choice and the health tick.
  FileServerRemoteOptions remote;
};

// The file server of one account slot, as the product runs it (the design's
// file-server controller): its state and stored configuration, the server's
// start and stop one after another, the root folder and its checks against
// the other slots, the account binding, the tray pushes, shared-file import
// and the trash. One per slot (FileServerControllers); it lives as long as
// the family and stops its server when it goes.
//
// The password comes from the secure store asynchronously: the first state
// has none until `loadSecrets` (started at construction) has read it, and
// every operation that needs or stores it waits for that read first. A slot
// without a stored password gets a generated one, stored with the next
// change of the configuration.
//
// Sync passes (`syncWithDevices`) reach the account's other devices over
// the best route the slot knows (PeerCandidateStore) and run the index-based
// and walk-based syncs; LAN discovery looks for peers no route reached.
//
// Remote access (the slot's main relay agent, its 60-second health tick, the
// relay choice and the peer sessions) and the folder shares, each with a
// relay agent of its own, are SlotRemoteAccess.
//
// While the server runs, its root folder is watched and polled
// (SlotFolderWatch): a change found by either, outside the trash and outside
// a running pass, rescans the index and starts a forced pass 1.5 s after the
// last change of a burst. Shared imports and the trash are SlotFiles.
class FileServerController final : public FileServerControl {
 public:
  static constexpr const char* kNotConfigured = "Выберите папку и задайте пароль";
  static constexpr const char* kFolderMissing = "Папка недоступна: ";
  static constexpr const char* kStartFailed = "Не удалось запустить: ";
  static constexpr const char* kNoRootForFiles = SlotFiles::kNoRootForFiles;
  static constexpr const char* kSharedTextName = SlotFiles::kSharedTextName;
  static constexpr const char* kPasswordAlphabet = kSlotCodeAlphabet;

  FileServerController(std::string slotId, FileServerControllerOptions options);
  ~FileServerController() override;

  // Reads the password from the secure store once (later calls return at
  // once); a failed read is retried by the next caller.
  QCoro::Task<void> loadSecrets() override;

  // Work started without anyone awaiting it (the password's first read, an
  // account applied later, pushes scheduled, peer sessions still closing)
  // that has not ended yet.
  int detachedInFlight() const;

  // The running server, its index and its trash (none while stopped).
  WebDavServer* server() const { return server_.get(); }
  std::shared_ptr<FolderIndex> index() const { return index_; }

  // The language of the server's page: the stored application language when
  // it is "ru" or "en", else "en" for an English platform locale, else "ru".
  std::string effectiveLang() const;
  // The machine's host name for the relay, without ".local"; "Windows" for
  // an empty name or localhost, "Устройство" when it cannot be read.
  static QString platformDeviceName(const std::function<QString()>& hostName);
  // 6 and 8 characters drawn uniformly from kPasswordAlphabet.
  static std::string genCode(RandomSource& random);
  static std::string genPassword(RandomSource& random);

  // ---- Sync pass (SlotSyncPass) ----
  static constexpr qint64 kPeriodicSyncMs = SlotSyncPass::kPeriodicSyncMs;
  static constexpr qint64 kMinUnforcedGapMs = SlotSyncPass::kMinUnforcedGapMs;
  static constexpr qint64 kSyncWatchdogMs = SlotSyncPass::kSyncWatchdogMs;
  static constexpr std::size_t kPeersAtOnce = SlotSyncPass::kPeersAtOnce;
  static constexpr int kVersionShortcutsInARow = SlotSyncPass::kVersionShortcutsInARow;
  static constexpr std::array<qint64, 5> kPeerBackoffSeconds = SlotSyncPass::kPeerBackoffSeconds;
  static constexpr qint64 kLanDiscoverySpacingMs = SlotSyncPass::kLanDiscoverySpacingMs;
  static constexpr const char* kLanProbeSlotAddr = SlotSyncPass::kLanProbeSlotAddr;

  static std::vector<std::string> effectivePeerSegs(const std::vector<std::string>& stored,
                                                    const std::vector<std::string>& given,
                                                    const std::vector<std::string>& inMemory) {
    return SlotSyncPass::effectivePeerSegs(stored, given, inMemory);
  }
  PeerCandidateStore& peerCandidates() { return sync_->candidates(); }
  const std::vector<std::string>& peerDevices() const { return sync_->peerDevices(); }
  bool syncInFlight() const { return sync_->inFlight(); }
  // Passes in a row that reached the peer by no route, and until when
  // unforced passes leave it alone (none: not backed off).
  int peerMisses(const std::string& device) const { return sync_->peerMisses(device); }
  std::optional<qint64> peerBackoffUntil(const std::string& device) const { return sync_->peerBackoffUntil(device); }
  int foreignResponders() const { return sync_->foreignResponders(); }
  QCoro::Task<void> discoverPeersOnLan(std::vector<std::string> missed, std::string token) {
    return sync_->discoverPeersOnLan(std::move(missed), std::move(token));
  }

  // ---- Folder watch (SlotFolderWatch) ----
  static constexpr qint64 kFolderChangeDebounceMs = SlotFolderWatch::kChangeDebounceMs;
  static constexpr qint64 kFirstFolderPollMs = SlotFolderWatch::kFirstPollMs;
  static constexpr qint64 kMaxFolderPollMs = SlotFolderWatch::kMaxPollMs;
  static qint64 nextFolderPollDelayMs(qint64 tookMs) { return SlotFolderWatch::nextPollDelayMs(tookMs); }
  static QCoro::Task<std::string> folderSignature(QString root) { return SlotFolderWatch::signature(std::move(root)); }
  // The watcher runs (false while stopped or when it could not start, when
  // polling alone covers the folder).
  bool folderWatcherActive() const { return watch_->watcherActive(); }
  // The folder poll is scheduled.
  bool folderPollScheduled() const { return watch_->pollScheduled(); }

  // Relay agents of the slot (none while stopped or remote access is off).
  RemoteAccessAgent* mainAgent() const { return remote_->mainAgent(); }
  RemoteAccessAgent* shareAgent(const std::string& shareId) const { return remote_->shareAgent(shareId); }
  // The addressability probes that found the device unreachable in a row.
  int relayMisses() const { return remote_->relayMisses(); }

  // ---- FileServerControl ----
  QCoro::Task<void> start() override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> restart() override;
  // Decides when its turn on the lifecycle queue comes, so two quick
  // toggles start and then stop.
  QCoro::Task<void> toggle() override;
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
  int trashRetentionDays() override;
  QCoro::Task<void> setTrashRetentionDays(int days) override;
  QCoro::Task<std::int64_t> refreshTrashSize() override;
  QCoro::Task<void> emptyTrash() override;
  QCoro::Task<bool> deleteToTrash(std::string path) override;
  QCoro::Task<void> setRemoteEnabled(bool on, bool byUser) override;
  QCoro::Task<void> setRemoteAutoOffMinutes(int minutes) override;
  std::string preferredRelayHost() override;
  std::vector<std::string> relayHosts() const override;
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
  void published() override;
  void detach(QCoro::Task<void> task, std::string what) override;

 private:
  struct TrayMemory;

  static FileServerState initState(SettingsStore& repo, const std::string& slotId, RandomSource& random);
  RandomSource& random();
  ErrorNotes& notes();
  void publishChanges(const FileServerState::Changes& changes) { publish(state().copyWith(changes)); }
  void publishConfig(const FileServerConfig::Changes& changes) {
    publishChanges({.config = state().config.copyWith(changes)});
  }
  // Writes the seven configuration keys, in order, each awaited.
  QCoro::Task<void> persist();
  QCoro::Task<void> loadSecretsOnce();
  // The keys of the preferences that start with `prefix` and belong to this
  // slot.
  std::vector<std::string> slotKeysWithPrefix(const std::string& prefix);

  // Lifecycle.
  QCoro::Task<void> startBody();
  QCoro::Task<void> stopBody();
  // The relay agents of a server that has just started.
  QCoro::Task<void> startRemoteAccess();
  QCoro::Task<void> attachIndex(WebDavServer& server, std::string root);
  // attachIndex for the running server, if any; run on the lifecycle queue.
  QCoro::Task<void> attachIndexToServer();
  // The slot's first start switches remote access on, once in its life.
  QCoro::Task<void> enableRemoteOnce();
  QCoro::Task<void> migrateManifestsToIndex(std::shared_ptr<FolderIndex> index);
  // Takes down what a start that failed after creating the server had set
  // up, so nothing is left listening.
  QCoro::Task<void> abandonStart(std::string error, bool runningWritten);
  // The one way a server goes down, for a stop and for a start that failed:
  // the folder watch, the sync timers and passes, the relay agents and peer
  // sessions, then the server, its trash, and its index (flushed). Leaves
  // `serverStopping` set; the caller clears it once the state is published.
  QCoro::Task<void> shutDown();
  QString listenAddress();

  // Root folder.
  std::string folderNameFor(const std::string& base);
  std::string defaultRootPath(const std::string& name);
  std::optional<std::string> legacyRootPath();
  std::string appDefaultRoot();
  void installShareTarget();

  // Tray (file_server_controller.cpp).
  void pushTraySlotsNative();
  void pushFolderTrayNative();

  // What each part is built from: this slot, its settings, its state.
  SlotContext partContext();

  TimerSource& timers();

  // A change the folder watch reported: rescans the index, tells the relay
  // and starts a forced pass.
  QCoro::Task<void> afterFolderChange();
  // Removes the slot's keys that begin with one of the prefixes, each
  // removal awaited.
  QCoro::Task<void> removeSlotKeys(std::vector<std::string> prefixes);
  // Empties the slot's index: the attached one, else its file.
  QCoro::Task<void> resetStoredIndex();
  // A folder index of this slot's kind (support folder, clock, timers,
  // hash cache, notes) for the device key over the root.
  std::shared_ptr<FolderIndex> makeIndex(const std::string& deviceKey, const std::string& root) const;

  const MonotonicClock& monotonic() const;

  FileServerControllerOptions options_;
  SettingsStore& repo_;
  std::unique_ptr<RandomSource> ownRandom_;

  std::unique_ptr<WebDavServer> server_;
  std::shared_ptr<FolderIndex> index_;
  OperationQueue lifecycle_;
  OperationQueue secretsQueue_;
  bool secretsLoaded_ = false;
  std::shared_ptr<TrayMemory> tray_;

  // The slot's parts, each over a SlotContext of this slot.
  std::unique_ptr<SlotRemoteAccess> remote_;  // relays, the agents, peer sessions, shares
  std::unique_ptr<SlotFiles> files_;          // shared imports and the trash
  std::unique_ptr<SlotFolderWatch> watch_;    // the running server's root folder
  std::unique_ptr<SlotSyncPass> sync_;        // the sync pass, its peers and LAN discovery
  std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
  // Ends with the controller (first of all in its destructor): coroutines
  // take a token at their start and ask it after each wait.
  Lifetime life_;
};

}  // namespace ql
