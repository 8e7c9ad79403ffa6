// The controller of one slot's file server: its state, configuration and
// persistence, the tray pushes, the lifecycle (one start and stop after
// another, one shut-down path), the root folder and its checks, the account
// binding, and the composition of the slot's parts. The sync pass, remote
// access and folder shares are still in file_server_sync.cpp,
// file_server_remote.cpp and file_server_shares.cpp.
#include "app/core/fileshare/file_server_controller.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/folder_root_conflict.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/host/host_channel.h"
#include "app/core/host/messenger_host.h"
#include "app/core/media/ffmpeg_binary.h"
#include "app/core/network/device_name.h"
#include "app/core/settings/floating_button_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/slot/crypto_random.h"
#include "app/core/slot/server_addresses.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_notes.h"
#include "common/standard_codec.h"
#include "common/vpn_channel_args.h"
#include "common/vpn_channel_methods.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace ql {

struct FileServerController::TrayMemory {
  std::optional<std::string> traySlots;
  std::optional<std::string> folder;
};

namespace {

// One push to the host; a failure forgets what was remembered as sent, so
// the next publication sends it again.
QCoro::Task<void> pushToHost(HostChannel* host, QString method, QVariantMap args,
                             std::shared_ptr<std::optional<std::string>> remembered, std::string sent) {
  bool delivered = false;
  try {
    const HostOutcome outcome = co_await host->invoke(std::move(method), std::move(args));
    delivered = outcome.kind == HostOutcome::Kind::result;
  } catch (...) {
    // Not delivered: the next publication sends it again.
  }
  if (!delivered && *remembered == sent) remembered->reset();
}

QString methodName(std::string_view method) { return QString::fromUtf8(method.data(), qsizetype(method.size())); }

std::int64_t clampedToInt(std::int64_t v) {
  return std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

}  // namespace

FileServerController::FileServerController(std::string slotId, FileServerControllerOptions options)
    : FileServerControl(slotId,
                        [&]() -> FileServerState {
                          if (!options.repo) throw std::logic_error("FileServerController needs the settings store");
                          CryptoRandom secure;
                          return initState(*options.repo, slotId, options.random ? *options.random : secure);
                        }()),
      options_(std::move(options)),
      repo_(*options_.repo),
      tray_(std::make_shared<TrayMemory>()),
      remote_(std::make_unique<SlotRemoteAccess>(
          partContext(),
          SlotRemoteAccess::Options{
              .remote = options_.remote,
              .errorLog = options_.errorLog,
              .platformLocale = options_.platformLocale,
          },
          SlotRemoteAccess::Hooks{
              .server = [this] { return server_.get(); },
              .index = [this] { return index_; },
              .random = [this]() -> RandomSource& { return random(); },
              .lang = [this] { return effectiveLang(); },
              .deviceName = [this] { return platformDeviceName(options_.hostName); },
              .syncWithDevices = [this](std::vector<std::string> peers,
                                        bool force) { return syncWithDevices(std::move(peers), force); },
              .noteBridge = [this](
                                const std::string& peer,
                                const std::string& address) { sync_->candidates().noteBridgeEndpoint(peer, address); },
              .setRemoteEnabled = [this](bool on, bool byUser) { return setRemoteEnabled(on, byUser); },
              .followSyncSwitch =
                  [this](bool on) {
                    if (on && server_) {
                      watch_->start();
                    } else if (!on) {
                      watch_->stop();
                    }
                  },
              .startServer = [this] { return start(); },
          })) {
  if (!options_.random) ownRandom_ = std::make_unique<CryptoRandom>();
  files_ = std::make_unique<SlotFiles>(partContext(), SlotFiles::Hooks{
                                                          .ensureRoot = [this] { return ensureDefaultRoot(); },
                                                          .server = [this] { return server_.get(); },
                                                          .index = [this] { return index_; },
                                                          .sharedTempDir = options_.sharedTempDir,
                                                      });
  watch_ = std::make_unique<SlotFolderWatch>(
      partContext(), SlotFolderWatch::Hooks{
                         .index = [this] { return index_; },
                         .passRunning = [this] { return sync_->inFlight(); },
                         .changed = [this] { detach(afterFolderChange(), "FileServerController.onFolderChanged"); },
                         .makeWatcher = options_.folderWatcher,
                         .monotonic = &monotonic(),
                     });
  sync_ = std::make_unique<SlotSyncPass>(
      partContext(),
      SlotSyncPass::Options{
          .clock = options_.clock,
          .hashes = options_.hashes,
          .interfaces = options_.interfaces,
          .loopbackAsLan = options_.loopbackAsLan,
          .lanProbeLimit = options_.lanProbeLimit,
          .testCaCertificates = options_.testCaCertificates,
      },
      SlotSyncPass::Hooks{
          .advertise =
              [this](const QStringList& endpoints) {
                if (!server_) return false;
                server_->setDirectEndpoints(endpoints);
                return true;
              },
          .index = [this] { return index_; },
          .trash = [this] { return files_->runningTrash(); },
          .rootConflict = [this](const std::string& root) { return conflictingSlotRoot(root).has_value(); },
          .relayHosts = [this] { return relayHosts(); },
          .p2p = [this] { return remote_->ensureP2p(); },
          .passEnded = [this] { watch_->dropPending(); },
      });
  detach(loadSecrets(), "FileServerController.loadSecrets");
  detach(remote_->loadShares(), "FileServerController.loadShares");
}

FileServerController::~FileServerController() {
  // The sync timers, then the relay agents and their timers (their requests
  // are cut), then the server stops listening without waiting; the index
  // keeps what it saved. Work of the controller that wakes up meanwhile
  // finds it gone.
  watch_->stop();
  sync_->stopTimers();
  sync_->cancelPasses();
  life_.end();
  // The peer sessions close in the background (the part hands its manager
  // to a task that stops them).
  remote_.reset();
  if (server_) server_->stop();
}

FileServerState FileServerController::initState(SettingsStore& repo, const std::string& slotId, RandomSource& random) {
  FileServerState s;
  FileServerConfig& c = s.config;
  c.rootPath = repo.getFor(settings::kFsRoot, slotId);
  c.username = repo.getFor(settings::kFsUser, slotId);
  // The password comes from the secure store (loadSecrets).
  c.password.clear();
  const auto port = repo.getFor(settings::kFsPort, slotId);
  c.port =
      port && *port > 0 && *port <= 65535 ? static_cast<int>(*port) : AccountSlots(repo).defaultPortForSlot(slotId);
  c.remoteEnabled = repo.getFor(settings::kFsRemoteEnabled, slotId);
  c.remoteAutoOffMinutes =
      static_cast<int>(clampedToInt(std::max<std::int64_t>(0, repo.getFor(settings::kFsRemoteAutoOffMin, slotId))));
  c.readOnly = repo.getFor(settings::kFsReadOnly, slotId);

  const auto code = repo.getFor(settings::kFsRemoteCode, slotId);
  if (code && code->size() >= 6) {
    s.remoteCode = *code;
  } else {
    s.remoteCode = genCode(random);
    (void)repo.setFor(settings::kFsRemoteCode, slotId, s.remoteCode);  // not awaited
  }
  s.accountLogin = repo.getFor(settings::kFsAccountLogin, slotId);
  s.deviceKey = repo.getFor(settings::kFsDeviceKey, slotId);
  s.deviceName = repo.getFor(settings::kFsDeviceName, slotId);
  s.syncEnabled = repo.getFor(settings::kFsSyncDevices, slotId);
  // The setting is a ","-separated list: the state shows its first entry.
  const QString defaults = QString::fromStdString(repo.get(settings::kFsDefaultRelay));
  s.remoteRelayHost = defaults.section(QLatin1Char(','), 0, 0).trimmed().toStdString();
  return s;
}

std::string FileServerController::genCode(RandomSource& random) { return randomText(random, 6, kPasswordAlphabet); }

std::string FileServerController::genPassword(RandomSource& random) { return randomText(random, 8, kPasswordAlphabet); }

RandomSource& FileServerController::random() { return options_.random ? *options_.random : *ownRandom_; }

ErrorNotes& FileServerController::notes() { return options_.notes ? *options_.notes : ErrorNotes::standard(); }

namespace {

QCoro::Task<void> counted(QCoro::Task<void> task, std::shared_ptr<int> counter) {
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{*counter};
  co_await task;
}

}  // namespace

void FileServerController::detach(QCoro::Task<void> task, std::string what) {
  ++*inFlight_;
  runDetached(counted(std::move(task), inFlight_), std::move(what), options_.errorLog);
}

SlotContext FileServerController::partContext() {
  return SlotContext{
      .slotId = slotId(),
      .settings = &repo_,
      .state = {.current = [this]() -> const FileServerState& { return state(); },
                .publish = [this](const FileServerState::Changes& changes) { publishChanges(changes); }},
      .timers = &timers(),
      .notes = &notes(),
      .detach = [this](QCoro::Task<void> task, std::string what) { detach(std::move(task), std::move(what)); },
  };
}

// ---- Shared files and the trash (SlotFiles) ----

QCoro::Task<int> FileServerController::importSharedFiles(std::vector<std::string> paths,
                                                         std::optional<std::string> folder) {
  return files_->importFiles(std::move(paths), std::move(folder));
}

QCoro::Task<int> FileServerController::importSharedText(std::string text, std::optional<std::string> folder) {
  return files_->importText(std::move(text), std::move(folder));
}

int FileServerController::trashRetentionDays() { return files_->retentionDays(); }

QCoro::Task<void> FileServerController::setTrashRetentionDays(int days) { return files_->setRetentionDays(days); }

QCoro::Task<std::int64_t> FileServerController::refreshTrashSize() { return files_->refreshSize(); }

QCoro::Task<void> FileServerController::emptyTrash() { return files_->empty(); }

QCoro::Task<bool> FileServerController::deleteToTrash(std::string path) {
  return files_->deleteToTrash(std::move(path));
}

// ---- Folder watch (SlotFolderWatch) ----

QCoro::Task<void> FileServerController::afterFolderChange() {
  LifeToken life = life_.token();
  if (std::shared_ptr<FolderIndex> index = index_) {
    try {
      co_await index->scan();
    } catch (...) {
      // The pass scans again.
    }
    if (life.gone()) co_return;
  }
  remote_->notifyIndexChanged();
  detach(syncWithDevices(sync_->peerDevices(), true), "FileServerController.syncWithDevices");
}

// ---- Sync pass (SlotSyncPass) ----

QCoro::Task<void> FileServerController::syncWithDevices(std::vector<std::string> peers, bool force) {
  return sync_->syncWithDevices(std::move(peers), force);
}

TimerSource& FileServerController::timers() {
  return options_.timers ? *options_.timers : static_cast<TimerSource&>(QtTimerSource::instance());
}

// ---- Remote access and folder shares (SlotRemoteAccess) ----

const MonotonicClock& FileServerController::monotonic() const { return remote_->monotonic(); }

int FileServerController::detachedInFlight() const { return *inFlight_ + (remote_ ? remote_->p2pStopping() : 0); }

std::string FileServerController::preferredRelayHost() { return remote_->preferredRelayHost(); }

std::vector<std::string> FileServerController::relayHosts() const { return remote_->relayHosts(); }

QCoro::Task<void> FileServerController::setFsRelays(std::vector<FsRelay> relays) {
  return remote_->setFsRelays(std::move(relays));
}

QCoro::Task<void> FileServerController::selectRelay(std::string host) { return remote_->selectRelay(std::move(host)); }

QCoro::Task<std::string> FileServerController::detectFastestRelay() { return remote_->detectFastestRelay(); }

QCoro::Task<void> FileServerController::setRemoteEnabled(bool on, bool byUser) {
  LifeToken life = life_.token();
  if (byUser && !on) co_await repo_.setFor(settings::kRemoteAccessAutostart, slotId(), false);
  life.ensure();
  co_await loadSecrets();
  publishChanges({.config = state().config.copyWith({.remoteEnabled = on}), .clearError = true});
  co_await persist();
  life.ensure();
  co_await remote_->syncAgent();
}

QCoro::Task<void> FileServerController::setRemoteAutoOffMinutes(int minutes) {
  if (minutes < 0) minutes = 0;
  if (state().config.remoteAutoOffMinutes == minutes) co_return;
  LifeToken life = life_.token();
  co_await loadSecrets();
  publishChanges({.config = state().config.copyWith({.remoteAutoOffMinutes = minutes}), .clearError = true});
  co_await persist();
  life.ensure();
  remote_->syncAutoOffTimer();
}

QCoro::Task<std::optional<std::string>> FileServerController::addFolderShare(std::string folder) {
  return remote_->addFolderShare(std::move(folder));
}

QCoro::Task<void> FileServerController::removeFolderShare(std::string shareId) {
  return remote_->removeFolderShare(std::move(shareId));
}

QCoro::Task<void> FileServerController::setFolderShareEnabled(std::string shareId) {
  return remote_->setFolderShareEnabled(std::move(shareId));
}

QCoro::Task<void> FileServerController::setFolderShareReadOnly(std::string shareId, bool readOnly) {
  return remote_->setFolderShareReadOnly(std::move(shareId), readOnly);
}

QCoro::Task<void> FileServerController::regenerateFolderShareToken(std::string shareId) {
  return remote_->regenerateFolderShareToken(std::move(shareId));
}

std::optional<FolderShare> FileServerController::shareForPath(const std::string& folder) {
  return remote_->shareForPath(folder);
}

QCoro::Task<void> FileServerController::syncShares() { return remote_->syncShares(); }

// ---- Password ----

QCoro::Task<void> FileServerController::loadSecrets() {
  if (secretsLoaded_) co_return;
  LifeToken life = life_.token();
  auto load = [this] { return loadSecretsOnce(); };
  co_await secretsQueue_.run(load);
  life.ensure();
}

QCoro::Task<void> FileServerController::loadSecretsOnce() {
  if (secretsLoaded_) co_return;
  LifeToken life = life_.token();
  std::optional<std::string> stored = co_await repo_.readSecretFor(settings::kFsPass, slotId());
  life.ensure();
  if (secretsLoaded_) co_return;
  // A slot without a password gets one now; it is stored with the next
  // change of the configuration. A failed read throws before this, so a
  // stored password is never replaced because the store did not answer.
  const std::string password = stored && !stored->empty() ? *stored : genPassword(random());
  secretsLoaded_ = true;
  publishConfig({.password = password});
}

QCoro::Task<void> FileServerController::persist() {
  LifeToken life = life_.token();
  co_await loadSecrets();
  life.ensure();
  // Only locals from here: the store outlives the controller.
  SettingsStore& repo = repo_;
  const FileServerConfig c = state().config;
  const std::string id = slotId();
  co_await repo.setFor(settings::kFsRoot, id, c.rootPath);
  co_await repo.setFor(settings::kFsUser, id, c.username);
  co_await repo.writeSecretFor(settings::kFsPass, id, c.password);
  co_await repo.setFor(settings::kFsPort, id, std::optional<std::int64_t>(c.port));
  co_await repo.setFor(settings::kFsRemoteEnabled, id, c.remoteEnabled);
  co_await repo.setFor(settings::kFsRemoteAutoOffMin, id, std::int64_t{c.remoteAutoOffMinutes});
  co_await repo.setFor(settings::kFsReadOnly, id, c.readOnly);
}

// ---- Identity helpers ----

std::string FileServerController::effectiveLang() const {
  const auto stored = repo_.get(settings::kLocale);
  if (stored && (*stored == "ru" || *stored == "en")) return *stored;
  const QString locale = options_.platformLocale ? options_.platformLocale() : QLocale::system().name();
  return locale.toLower().startsWith(QStringLiteral("en")) ? "en" : "ru";
}

QString FileServerController::platformDeviceName(const std::function<QString()>& hostName) {
  try {
    QString name = (hostName ? hostName() : QSysInfo::machineHostName()).trimmed();
    if (name.isEmpty() || name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
      return QStringLiteral("Windows");
    }
    if (name.endsWith(QStringLiteral(".local"))) name.chop(6);
    return name;
  } catch (...) {
    return QStringLiteral("Устройство");
  }
}

std::vector<std::string> FileServerController::slotKeysWithPrefix(const std::string& prefix) {
  const bool legacy = repo_.isLegacySlot(slotId());
  const std::string suffix = std::string(SettingsStore::kScopeSeparator) + slotId();
  std::vector<std::string> out;
  for (const auto& key : repo_.prefs().keys()) {
    if (!key.starts_with(prefix)) continue;
    const bool scoped = key.find(SettingsStore::kScopeSeparator) != std::string::npos;
    if (legacy ? !scoped : key.ends_with(suffix)) out.push_back(key);
  }
  return out;
}

// ---- Configuration setters ----

QCoro::Task<void> FileServerController::setPort(int port) {
  LifeToken life = life_.token();
  co_await loadSecrets();
  publishConfig({.port = port});
  co_await persist();
  life.ensure();
  if (state().running) co_await restart();
}

QCoro::Task<void> FileServerController::setCredentials(std::string username, std::string password) {
  LifeToken life = life_.token();
  co_await loadSecrets();
  publishConfig({.username = username, .password = password});
  co_await persist();
  life.ensure();
  if (state().running) co_await restart();
}

QCoro::Task<void> FileServerController::setReadOnly(bool readOnly) {
  if (state().config.readOnly == readOnly) co_return;
  co_await loadSecrets();
  publishConfig({.readOnly = readOnly});
  if (server_) server_->setReadOnly(readOnly);
  co_await persist();
}

QCoro::Task<void> FileServerController::regeneratePassword() {
  LifeToken life = life_.token();
  co_await loadSecrets();
  publishConfig({.password = genPassword(random())});
  co_await persist();
  life.ensure();
  if (state().running) co_await restart();
}

// ---- Tray ----

void FileServerController::published() {
  try {
    pushTraySlotsNative();
    pushFolderTrayNative();
  } catch (const std::exception& e) {
    // The tray follows at the next publication.
    notes().note(std::string("tray push failed: ") + e.what(), "FileServerController.published");
  }
}

void FileServerController::pushTraySlotsNative() {
  if (!options_.host) return;
  std::vector<TraySlot> list = FloatingButtonSettings(repo_).macUtilsTraySlots();
  if (list.empty()) return;
  const FileServerState& s = state();
  channel::TraySlotsArgs args;
  for (TraySlot& slot : list) {
    if (slot.clientId == slotId()) {
      slot.fsRunning = s.running;
      slot.fsRemote = s.config.remoteEnabled;
      slot.syncEnabled = s.syncEnabled;
      slot.syncing = s.syncing;
    }
    args.slotList.push_back(slot.toChannel());
  }
  // What was last sent, in the channel's own encoding: an unchanged list is
  // not sent again.
  const channel::ChannelBytes encoded = channel::encodeValue(channel::ChannelValue(args.slotList));
  const std::string sent(encoded.begin(), encoded.end());
  if (tray_->traySlots == sent) return;
  tray_->traySlots = sent;
  args.accounts = static_cast<std::int64_t>(AccountSlots(repo_).accountCount());
  // The memory is shared with the push, which may end after the controller.
  auto memory = std::shared_ptr<std::optional<std::string>>(tray_, &tray_->traySlots);
  pushToHost(options_.host, methodName(channel::vpn::kSetTraySlots), hostArguments(args.toChannel()), std::move(memory),
             sent);
}

void FileServerController::pushFolderTrayNative() {
  if (!options_.host) return;
  if (AccountSlots(repo_).getOrCreateClientId() != slotId()) return;
  const FileServerState& s = state();
  const bool online = s.running && s.config.remoteEnabled;
  const auto word = [](bool b) { return std::string(b ? "true" : "false"); };
  const std::string sent = word(online) + "|" + word(s.syncEnabled) + "|" + word(s.syncing);
  if (tray_->folder == sent) return;
  tray_->folder = sent;
  const channel::FolderTrayArgs args{online, s.syncEnabled, s.syncing};
  auto memory = std::shared_ptr<std::optional<std::string>>(tray_, &tray_->folder);
  pushToHost(options_.host, methodName(channel::vpn::kSetFolderTray), hostArguments(args.toChannel()),
             std::move(memory), sent);
}

// ---- Sync ----

QCoro::Task<void> FileServerController::setSyncEnabled(bool enabled) {
  if (state().syncEnabled == enabled) co_return;
  LifeToken life = life_.token();
  co_await repo_.setFor(settings::kFsSyncDevices, slotId(), enabled);
  life.ensure();
  publishChanges({.syncEnabled = enabled});
  // Only a running server's folder is watched; its next start watches
  // again.
  if (enabled && server_) {
    watch_->start();
  } else if (!enabled) {
    watch_->stop();
    sync_->cancelPasses();
  }
  if (remote_->mainAgent()) {
    // The relay learns the sync switch when the agent registers.
    co_await remote_->stopAgent();
    life.ensure();
    co_await remote_->syncAgent();
  }
}

QCoro::Task<void> FileServerController::removeSlotKeys(std::vector<std::string> prefixes) {
  LifeToken life = life_.token();
  std::vector<std::string> keys;
  for (const auto& prefix : prefixes) {
    for (auto& key : slotKeysWithPrefix(prefix)) keys.push_back(std::move(key));
  }
  // The store outlives the controller.
  SettingsStore& repo = repo_;
  for (const auto& key : keys) co_await repo.remove(key);
  life.ensure();
}

QCoro::Task<void> FileServerController::rescanAll() {
  LifeToken life = life_.token();
  sync_->forgetPeerHistory();
  // No peer may be settled by the version shortcut before a full exchange.
  // A named list: GCC 12 mishandles a braced temporary in a co_await.
  std::vector<std::string> versionKeys{"fs_sync_rver_", "fs_sync_lver_"};
  co_await removeSlotKeys(std::move(versionKeys));
  if (std::shared_ptr<FolderIndex> index = index_) {
    try {
      co_await index->scan();
    } catch (...) {
      // The pass scans again.
    }
    life.ensure();
  }
  remote_->notifyIndexChanged();
  co_await syncWithDevices(sync_->peerDevices(), true);
}

QCoro::Task<void> FileServerController::resetSyncIndex() {
  LifeToken life = life_.token();
  std::shared_ptr<void> noNewPasses = sync_->holdPasses();
  // A pass under way would record into the index being emptied.
  co_await sync_->endPasses();
  life.ensure();
  if (std::shared_ptr<FolderIndex> index = index_) {
    co_await index->reset();
  } else {
    // A stopped server keeps no index in memory, but its file is there for
    // the next start: reset that, on the lifecycle queue, so a start that
    // is under way attaches either the old index (reset just after) or the
    // empty one.
    auto reset = [this]() -> QCoro::Task<void> { return resetStoredIndex(); };
    co_await lifecycle_.run(reset);
  }
  life.ensure();
  // The keys the sync pass writes per peer: the local versions and the
  // walk manifests go; the remote versions stay (without the local ones
  // they cannot settle a peer by the shortcut).
  std::vector<std::string> learnt{"fs_sync_lver_", "fs_sync_manifest_"};
  co_await removeSlotKeys(std::move(learnt));
  noNewPasses.reset();
  if (state().running) {
    // The start attaches the slot's index again, now empty.
    co_await stop();
    co_await start();
  }
}

QCoro::Task<void> FileServerController::resetStoredIndex() {
  if (std::shared_ptr<FolderIndex> index = index_) {
    co_await index->reset();
    co_return;
  }
  const std::string deviceKey = state().deviceKey;
  const std::string root = state().config.rootPath;
  if (deviceKey.empty() || root.empty()) co_return;
  const std::shared_ptr<FolderIndex> stored =
      makeIndex(deviceKey, QDir::cleanPath(QFileInfo(QString::fromStdString(root)).absoluteFilePath()).toStdString());
  co_await stored->reset();
}

std::shared_ptr<FolderIndex> FileServerController::makeIndex(const std::string& deviceKey,
                                                             const std::string& root) const {
  FolderIndex::Options o;
  o.supportDir = options_.supportDir;
  o.clock = options_.clock;
  o.timers = options_.timers;
  o.hashes = options_.hashes;
  o.notes = options_.notes;
  return std::make_shared<FolderIndex>(deviceKey, root, o);
}

// ==== Lifecycle: starts and stops one after another on the lifecycle queue ====

QCoro::Task<void> FileServerController::start() {
  return lifecycle_.run([this] { return startBody(); });
}

QCoro::Task<void> FileServerController::stop() {
  return lifecycle_.run([this] { return stopBody(); });
}

QCoro::Task<void> FileServerController::toggle() {
  return lifecycle_.run([this] { return server_ ? stopBody() : startBody(); });
}

QCoro::Task<void> FileServerController::restart() {
  // Two steps: a start or stop queued by someone else in between runs in
  // between.
  co_await stop();
  co_await start();
}

QString FileServerController::listenAddress() {
  const QString text = QString::fromStdString(repo_.get(settings::kFsListenAddress)).trimmed();
  QHostAddress address(text);
  if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
    notes().note("fs_listen_address \"" + text.toStdString() + "\" is no IPv4 address; listening on all of them",
                 "FileServerController.start");
    return QStringLiteral("0.0.0.0");
  }
  return address.toString();
}

QCoro::Task<void> FileServerController::startBody() {
  if (server_) co_return;
  // Starts and stops run one after another: any stop is over.
  remote_->setServerStopping(false);
  LifeToken life = life_.token();
  std::string failure;
  try {
    co_await loadSecrets();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (life.gone()) co_return;
  if (!failure.empty()) {
    publishChanges({.running = false, .error = kStartFailed + failure});
    co_return;
  }
  const FileServerConfig config = state().config;
  if (!config.isConfigured()) {
    publishChanges({.error = std::string(kNotConfigured)});
    co_return;
  }
  const QString root = QDir::cleanPath(QFileInfo(QString::fromStdString(config.rootPath)).absoluteFilePath());
  if (!QFileInfo(root).isDir()) {
    publishChanges({.error = kFolderMissing + config.rootPath});
    co_return;
  }
  installShareTarget();

  bool runningWritten = false;
  try {
    WebDavServer::Config sc;
    sc.rootPath = root;
    sc.username = QString::fromStdString(config.username);
    sc.password = QString::fromStdString(config.password);
    sc.port = config.port;
    sc.readOnly = config.readOnly;
    sc.lang = QString::fromStdString(effectiveLang());
    sc.slotIdentity = QString::fromStdString(state().slotIdentity());
    sc.listenAddress = QHostAddress(listenAddress());
    sc.remuxStallMs = static_cast<int>(
        std::clamp<std::int64_t>(repo_.get(settings::kFsRemuxStallMs), 0, std::numeric_limits<int>::max()));
    sc.findFfmpeg = options_.findFfmpeg ? options_.findFfmpeg : findFfmpegBinary;
    auto made = std::make_unique<WebDavServer>(std::move(sc));
    sync_->serverMade();
    WebDavServer* server = made.get();
    server_ = std::move(made);
    co_await attachIndex(*server, root.toStdString());
    if (life.gone()) co_return;
    // Tries the port and the next 31 while they are in use; throws when none
    // can be bound.
    server->start();

    const int bound = server->boundPort();
    if (bound != state().config.port) {
      // The next start tries the port that worked first.
      publishConfig({.port = bound});
      co_await repo_.setFor(settings::kFsPort, slotId(), std::optional<std::int64_t>(bound));
      if (life.gone()) co_return;
    }
    const ServerAddresses addresses = options_.interfaces
                                          ? enumerateAddresses(*options_.interfaces, bound, options_.loopbackAsLan)
                                          : ServerAddresses{};
    publishChanges({.running = true, .boundPort = bound, .lanUrls = addresses.lan, .clearError = true});
    sync_->publishDirectEndpoints(addresses);
    // With sync off nothing would act on a change (setSyncEnabled starts
    // the watch when sync is switched on).
    if (state().syncEnabled) watch_->start();
    sync_->startPeriodicSync();
    // The relay agents follow once the start has succeeded.
    runningWritten = true;
    co_await repo_.setFor(settings::kFsRunning, slotId(), true);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "unknown error";
  }
  if (life.gone()) co_return;
  if (!failure.empty()) {
    co_await abandonStart(failure, runningWritten);
    co_return;
  }
  co_await startRemoteAccess();
}

QCoro::Task<void> FileServerController::startRemoteAccess() {
  LifeToken life = life_.token();
  try {
    co_await enableRemoteOnce();
  } catch (const std::exception& e) {
    if (life.gone()) co_return;
    notes().note(std::string("remote access was not switched on: ") + e.what(), "FileServerController.start");
  }
  if (life.gone()) co_return;
  remote_->syncHealthTimer();
  // The server runs whatever the relays do: their failures are noted only.
  try {
    co_await remote_->syncAgent();
  } catch (const std::exception& e) {
    if (life.gone()) co_return;
    notes().note(std::string("relay agent did not start: ") + e.what(), "FileServerController.start");
  }
  if (life.gone()) co_return;
  try {
    co_await syncShares();
  } catch (const std::exception& e) {
    if (life.gone()) co_return;
    notes().note(std::string("folder shares did not start: ") + e.what(), "FileServerController.start");
  }
}

QCoro::Task<void> FileServerController::enableRemoteOnce() {
  // A new slot syncs only with remote access on, and the relay still asks
  // for the account's credentials: its first start switches it on, once;
  // a user who switches it off afterwards keeps it off.
  if (repo_.getFor(settings::kFsRemoteAutoOnce, slotId())) co_return;
  LifeToken life = life_.token();
  co_await repo_.setFor(settings::kFsRemoteAutoOnce, slotId(), true);
  life.ensure();
  if (state().config.remoteEnabled) co_return;
  publishChanges({.config = state().config.copyWith({.remoteEnabled = true})});
  co_await persist();
}

QCoro::Task<void> FileServerController::abandonStart(std::string error, bool runningWritten) {
  LifeToken life = life_.token();
  // A server that bound its port but could not finish starting is stopped
  // and forgotten: nothing may listen while the state says it does not,
  // and the next start must not find it and do nothing.
  co_await shutDown();
  if (life.gone()) co_return;
  remote_->setServerStopping(false);
  if (runningWritten) {
    try {
      co_await repo_.setFor(settings::kFsRunning, slotId(), false);
    } catch (const std::exception& e) {
      notes().note(std::string("fs_running stays set after a failed start: ") + e.what(), "FileServerController.start");
    }
    if (life.gone()) co_return;
  }
  publishChanges({.running = false,
                  .boundPort = 0,
                  .lanUrls = std::vector<std::string>{},
                  .error = std::string(kStartFailed) + error});
}

QCoro::Task<void> FileServerController::attachIndex(WebDavServer& server, std::string root) {
  LifeToken life = life_.token();
  std::shared_ptr<FolderIndex> previous = std::exchange(index_, nullptr);
  if (previous) {
    // What the old index had not saved yet is kept.
    try {
      co_await previous->flush();
    } catch (...) {
      // The old index notes its own save failure; the new root goes on.
    }
    if (life.gone()) co_return;
  }
  const std::string deviceKey = state().deviceKey;
  std::shared_ptr<FolderIndex> index;
  if (repo_.getFor(settings::kFsSyncIndexed, slotId()) && !deviceKey.empty()) {
    index = makeIndex(deviceKey, root);
    index_ = index;
    co_await migrateManifestsToIndex(index);
    if (life.gone()) co_return;
  }
  server.setIndex(index);
  std::shared_ptr<FileTrash> trash = files_->makeRunningTrash(root);
  server.setTrash(trash);
  co_await trash->ensureChrome();
}

QCoro::Task<void> FileServerController::attachIndexToServer() {
  // A server stopped meanwhile gets nothing; its next start attaches.
  if (!server_) co_return;
  WebDavServer& server = *server_;
  co_await attachIndex(server, server.config().rootPath.toStdString());
}

QCoro::Task<void> FileServerController::migrateManifestsToIndex(std::shared_ptr<FolderIndex> index) {
  if (repo_.getFor(settings::kFsIndexMigrated, slotId())) co_return;
  LifeToken life = life_.token();
  co_await repo_.setFor(settings::kFsIndexMigrated, slotId(), true);
  co_await index->scan();
  if (life.gone()) co_return;
  // Files deleted while the walk-based sync kept its manifests are deleted
  // on the peers too.
  std::set<std::string> known;
  for (const auto& key : slotKeysWithPrefix("fs_sync_manifest_")) {
    for (const auto& path : repo_.getStringList(key).value_or(StringList{})) known.insert(path);
  }
  for (const auto& path : known) {
    if (!path.empty() && index->find(path) == nullptr) index->seedTombstone(path);
  }
  co_await index->flush();
}

QCoro::Task<void> FileServerController::shutDown() {
  LifeToken life = life_.token();
  const std::shared_ptr<void> noNewPasses = sync_->holdPasses();
  // The folder watch first, then the periodic sync and the relay agents,
  // which serve through the server.
  watch_->stop();
  sync_->stopTimers();
  // A pass under way would go on downloading and moving files into the
  // trash, and its index would save over the one the next start attaches.
  co_await sync_->endPasses();
  if (life.gone()) co_return;
  remote_->setServerStopping(true);
  co_await remote_->stopAllAgents();
  if (life.gone()) co_return;
  // The peers' requests over the bridges are served by this server too, and
  // with the agent gone no signal reaches the sessions any more.
  co_await remote_->stopPeerSessions();
  if (life.gone()) co_return;
  if (server_) server_->stop();
  server_.reset();
  std::shared_ptr<FolderIndex> index = std::exchange(index_, nullptr);
  files_->dropTrash();
  if (index) {
    try {
      co_await index->flush();
    } catch (...) {
      // A failed save is the index's to note; the stop goes on.
    }
  }
}

QCoro::Task<void> FileServerController::stopBody() {
  LifeToken life = life_.token();
  co_await shutDown();
  if (life.gone()) co_return;
  std::exception_ptr writeError;
  try {
    co_await repo_.setFor(settings::kFsRunning, slotId(), false);
  } catch (...) {
    writeError = std::current_exception();
  }
  if (life.gone()) co_return;
  // Stopped is stopped, whether or not the mark could be written.
  publishChanges(
      {.running = false, .lanUrls = std::vector<std::string>{}, .remoteConnected = false, .clearError = true});
  remote_->setServerStopping(false);
  remote_->syncHealthTimer();
  if (writeError) std::rethrow_exception(writeError);
}

// ==== Root folder (the default, an older install's folder, the check against the other slots) and the account binding
// ====

namespace {

// Trimmed, without trailing separators (one character stays, so "/" is
// kept and conflicts with everything below it).
std::string normRoot(const std::string& path) {
  QString p = QString::fromStdString(path).trimmed();
  while (p.size() >= 2 && (p.endsWith('/') || p.endsWith('\\'))) p.chop(1);
  return p.toStdString();
}

// The folder as the file system knows it, for comparing slots' roots:
// links resolved when it exists, else the cleaned text ("..", "//" and "."
// gone), so that two spellings of one folder never pass for two folders.
std::string canonicalRoot(const std::string& path) {
  const std::string p = normRoot(path);
  if (p.empty()) return p;
  const QString text = QString::fromStdString(p);
  const QString real = QFileInfo(text).canonicalFilePath();
  return (real.isEmpty() ? QDir::cleanPath(text) : real).toStdString();
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// `inner` lies below `outer`.
bool below(const std::string& inner, const std::string& outer) {
  if (inner.size() <= outer.size() || !inner.starts_with(outer)) return false;
  return isSeparator(outer.back()) || isSeparator(inner[outer.size()]);
}

// The folder holds something besides dot files and unfinished ".part"
// downloads; true when it cannot be listed.
bool hasRealContent(const std::string& path) {
  if (path.empty()) return false;
  const QDir dir(QString::fromStdString(path));
  if (!dir.exists()) return false;
  if (!dir.isReadable()) return true;
  QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    if (!name.startsWith('.') && !name.endsWith(QStringLiteral(".part"))) return true;
  }
  return false;
}

// The folder, made with its parents when missing; none when it cannot be.
std::optional<std::string> ensureDir(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const QString p = QString::fromStdString(path);
  if (!QDir().mkpath(p) || !QFileInfo(p).isDir()) return std::nullopt;
  return path;
}

std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }
std::string folded(const std::string& text) { return QString::fromStdString(text).trimmed().toLower().toStdString(); }

}  // namespace

// ---- Root folder ----

std::optional<std::string> FileServerController::conflictingSlotRoot(const std::string& folder) {
  const std::string p = canonicalRoot(folder);
  if (p.empty()) return std::nullopt;
  for (const auto& slot : AccountSlots(repo_).listAccountSlots()) {
    if (slot.clientId == slotId()) continue;
    const std::string stored = normRoot(repo_.getFor(settings::kFsRoot, slot.clientId));
    const std::string q = canonicalRoot(stored);
    if (q.empty()) continue;
    // Letter case counts (Linux file names are case-sensitive).
    if (p == q || below(p, q) || below(q, p)) return stored;
  }
  return std::nullopt;
}

QCoro::Task<void> FileServerController::markAccountJoin() {
  co_await repo_.setFor(settings::kFsJoinPending, slotId(), true);
}

QCoro::Task<void> FileServerController::setRoot(std::string folder) {
  if (auto other = conflictingSlotRoot(folder)) throw FolderRootConflict(*other);
  LifeToken life = life_.token();
  co_await loadSecrets();
  const std::string old = normRoot(state().config.rootPath);
  const std::string now = normRoot(folder);
  publishConfig({.rootPath = now});
  co_await persist();
  life.ensure();
  installShareTarget();
  if (old != now && hasRealContent(now)) co_await markAccountJoin();
  life.ensure();
  if (state().running) co_await restart();
}

std::string FileServerController::folderNameFor(const std::string& base) {
  if (repo_.isLegacySlot(slotId())) return base;
  return base + " " + slotId().substr(0, 4);
}

std::string FileServerController::defaultRootPath(const std::string& name) {
  QString home;
  if (options_.homeDir) {
    home = options_.homeDir();
  } else {
    home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
  }
  if (home.isEmpty()) return {};
  return normRoot(home.toStdString()) + "/" + name;
}

std::optional<std::string> FileServerController::legacyRootPath() {
  const std::string current = defaultRootPath(folderNameFor("Quillon Link"));
  if (current.empty()) return std::nullopt;
  if (QFileInfo(QString::fromStdString(current)).isDir()) return std::nullopt;
  for (const char* older : {"QuillonLink", "QuilVPN"}) {
    const std::string path = defaultRootPath(folderNameFor(older));
    if (QFileInfo(QString::fromStdString(path)).isDir()) return path;
  }
  return std::nullopt;
}

std::string FileServerController::appDefaultRoot() {
  const QString documents = options_.documentsDir ? options_.documentsDir()
                                                  : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) return {};
  return normRoot(documents.toStdString()) + "/" + folderNameFor("Quillon Link");
}

QCoro::Task<void> FileServerController::ensureDefaultRoot() {
  if (!state().config.rootPath.empty()) co_return;
  LifeToken life = life_.token();
  co_await loadSecrets();
  if (!state().config.rootPath.empty()) co_return;
  std::optional<std::string> legacy = legacyRootPath();
  if (legacy && conflictingSlotRoot(*legacy)) legacy.reset();
  if (legacy) {
    publishConfig({.rootPath = *legacy});
    co_await persist();
    life.ensure();
    installShareTarget();
    // The files already there are the user's: the first sync keeps them.
    if (hasRealContent(*legacy)) co_await markAccountJoin();
    co_return;
  }
  std::optional<std::string> made;
  for (const std::string& candidate : {defaultRootPath(folderNameFor("Quillon Link")), appDefaultRoot()}) {
    // A default inside (or around) another slot's folder would mix their
    // files: that one is not taken.
    if (candidate.empty() || conflictingSlotRoot(candidate)) continue;
    made = ensureDir(candidate);
    if (made) break;
  }
  if (!made) co_return;
  publishConfig({.rootPath = *made});
  co_await persist();
  life.ensure();
  installShareTarget();
}

void FileServerController::installShareTarget() {
  // Only a few small files: the file manager's commands follow the folder
  // at once, and nothing is awaited.
  if (options_.installShareTarget && !state().config.rootPath.empty()) {
    options_.installShareTarget(state().config.rootPath);
  }
}

// ---- Account binding ----

QCoro::Task<void> FileServerController::setAccount(AccountBinding b) {
  LifeToken life = life_.token();
  const std::string login = folded(b.login);
  if (!login.empty()) {
    for (const auto& slot : AccountSlots(repo_).listAccountSlots()) {
      if (slot.clientId == slotId() || folded(slot.email) != login) continue;
      notes().note("setAccount: слоту " + slotId() + " пытались применить личность \"" + login +
                       "\", которой владеет ДРУГОЙ слот — отклонено (защита от слияния папок)",
                   "FileServerController.setAccount");
      co_return;
    }
  }
  co_await loadSecrets();
  const bool relayChanged =
      !b.preferredRelay.empty() && b.preferredRelay != repo_.getFor(settings::kFsPreferredRelay, slotId());
  if (relayChanged) co_await repo_.setFor(settings::kFsPreferredRelay, slotId(), b.preferredRelay);
  life.ensure();
  const FileServerState before = state();
  const bool secretChanged = !b.password.empty() && b.password != before.config.password;
  if (b.login == before.accountLogin && b.deviceKey == before.deviceKey && b.deviceName == before.deviceName &&
      !secretChanged && !relayChanged && before.accountSynced) {
    co_return;
  }

  FileServerState::Changes changes{.accountLogin = b.login,
                                   .deviceKey = b.deviceKey,
                                   .deviceName = b.deviceName,
                                   .accountSynced = true,
                                   .clearError = true};
  // Every device of the account serves user "quilvpn" with the account's
  // one password, so the transfer key is the same on all of them.
  if (secretChanged) {
    changes.config = before.config.copyWith({.username = FileServerConfig::kDefaultUser, .password = b.password});
  }
  if (relayChanged) changes.remoteRelayHost = b.preferredRelay;
  publishChanges(changes);

  {
    // Only locals while the writes wait: the store outlives the controller.
    SettingsStore& repo = repo_;
    const std::string id = slotId();
    co_await repo.setFor(settings::kFsAccountLogin, id, b.login);
    const std::string trimmedLogin = trimmedText(b.login);
    bool noEmail = false;
    for (const auto& slot : AccountSlots(repo).listAccountSlots())
      noEmail = noEmail || (slot.clientId == id && slot.email.empty());
    if (!trimmedLogin.empty() && noEmail) co_await AccountSlots(repo).updateSlotMeta(id, trimmedLogin);
    if (!b.deviceKey.empty()) co_await repo.setFor(settings::kFsDeviceKey, id, b.deviceKey);
    if (!b.deviceName.empty()) co_await repo.setFor(settings::kFsDeviceName, id, b.deviceName);
  }
  life.ensure();

  if (secretChanged) {
    co_await persist();
    life.ensure();
    // The server's credentials are fixed when it is made: a new server.
    if (state().running) co_await restart();
    life.ensure();
  }
  if (b.deviceKey != before.deviceKey && server_) {
    // The index follows the device key. On the lifecycle queue: a stop
    // while the attach waits (a first binding scans the whole folder) would
    // free the server it writes into.
    auto attach = [this] { return attachIndexToServer(); };
    co_await lifecycle_.run(attach);
    life.ensure();
  }
  if (server_) server_->setSlotIdentity(QString::fromStdString(state().slotIdentity()));
  co_await remote_->followAccountWithRelays(before, relayChanged);
}

void FileServerController::applyAccountToFileServer(const BillingAccount& account) {
  const auto device = currentAccountDevice(account);
  const std::string key = device ? "d" + std::to_string(device->deviceId) : std::string();
  if (key.empty() && !account.devices.isEmpty()) {
    detach(noteAccountDisownedThisDevice(), "noteAccountDisownedThisDevice");
    return;
  }
  std::string name;
  if (device && device->name) {
    const QString trimmed = device->name->trimmed();
    if (!trimmed.isEmpty() && !isAutoDeviceName(trimmed)) name = trimmed.toStdString();
  }
  AccountBinding b{account.email.toStdString(), account.fsDavSecret.value_or(QString()).toStdString(), key, name,
                   account.preferredFsRelay.value_or(QString()).toStdString()};
  const FileServerState& s = state();
  if (b.login == s.accountLogin && b.deviceKey == s.deviceKey && b.deviceName == s.deviceName &&
      (b.password.empty() || b.password == s.config.password) &&
      (b.preferredRelay.empty() || b.preferredRelay == preferredRelayHost())) {
    return;
  }
  // Never inline: a screen that checks the account while it is built must
  // not change the server there and then.
  LifeToken life = life_.token();
  ++*inFlight_;
  QTimer::singleShot(0, [this, life, b, inFlight = inFlight_] {
    if (life.alive()) detach(setAccount(b), "setAccount");
    --*inFlight;
  });
}

QCoro::Task<void> FileServerController::noteAccountDisownedThisDevice() {
  if (state().accountLogin.empty()) co_return;
  if (state().config.remoteEnabled) {
    LifeToken life = life_.token();
    co_await repo_.setFor(settings::kRemoteAccessAutostart, slotId(), false);
    life.ensure();
    co_await setRemoteEnabled(false, false);
  }
  // The binding itself stays: signing in again restores access.
  publishChanges({.syncInfo = SyncInfo::of(SyncInfoKind::deviceRemovedFromAccount)});
}

QCoro::Task<void> FileServerController::noteAccountUnavailable() {
  if (!state().accountLogin.empty() && state().deviceKey.empty()) {
    publishChanges({.syncInfo = SyncInfo::of(SyncInfoKind::deviceNotRecognized)});
  }
  co_return;
}

}  // namespace ql
