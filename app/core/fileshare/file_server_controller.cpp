// The controller's state, configuration and persistence, the tray pushes and
// the operations whose full behaviour comes with remote access, relays,
// shares and the sync.
#include "app/core/fileshare/file_server_controller.h"

#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/crypto_random.h"
#include "app/core/fileshare/file_server_remote_state.h"
#include "app/core/host/host_channel.h"
#include "app/core/settings/floating_button_settings.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_notes.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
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
      candidates_(std::make_unique<PeerCandidateStore>(options_.clock)),
      remote_(std::make_unique<Remote>()),
      folderWatch_(std::make_unique<FolderWatch>()) {
  if (!options_.random) ownRandom_ = std::make_unique<CryptoRandom>();
  loadDirectEndpoints();
  detach(loadSecrets(), "FileServerController.loadSecrets");
  detach(loadShares(), "FileServerController.loadShares");
}

FileServerController::~FileServerController() {
  // The sync timers, then the relay agents and their timers (their requests
  // are cut), then the server stops listening without waiting; the index
  // keeps what it saved. Work of the controller that wakes up meanwhile
  // finds it gone.
  stopFolderWatch();
  stopSyncTimers();
  cancelPasses();
  life_.reset();
  // The peer sessions close in the background; the task owns the manager
  // until they have.
  if (remote_->p2p) {
    runDetached([](std::unique_ptr<P2pSessionManager> p2p) -> QCoro::Task<void> { co_await p2p->stopAll(); }(
                                                               std::move(remote_->p2p)),
                "P2pSessionManager.stopAll", options_.errorLog);
  }
  remote_.reset();
  if (server_) server_->stop();
}

FileServerState FileServerController::initState(RoutingRepository& repo, const std::string& slotId,
                                                RandomSource& random) {
  FileServerState s;
  FileServerConfig& c = s.config;
  c.rootPath = repo.getFor(settings::kFsRoot, slotId);
  c.username = repo.getFor(settings::kFsUser, slotId);
  // The password comes from the secure store (loadSecrets).
  c.password.clear();
  const auto port = repo.getFor(settings::kFsPort, slotId);
  c.port = port && *port > 0 && *port <= 65535 ? static_cast<int>(*port) : repo.defaultPortForSlot(slotId);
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

void FileServerController::ensureAlive(const std::weak_ptr<int>& alive) {
  if (alive.expired()) throw std::runtime_error("the file-server controller went away");
}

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

// ---- Password ----

QCoro::Task<void> FileServerController::loadSecrets() {
  if (secretsLoaded_) co_return;
  std::weak_ptr<int> alive = life_;
  auto load = [this] { return loadSecretsOnce(); };
  co_await secretsQueue_.run(load);
  ensureAlive(alive);
}

QCoro::Task<void> FileServerController::loadSecretsOnce() {
  if (secretsLoaded_) co_return;
  std::weak_ptr<int> alive = life_;
  std::optional<std::string> stored = co_await repo_.readSecretFor(settings::kFsPass, slotId());
  ensureAlive(alive);
  if (secretsLoaded_) co_return;
  // A slot without a password gets one now; it is stored with the next
  // change of the configuration. A failed read throws before this, so a
  // stored password is never replaced because the store did not answer.
  const std::string password = stored && !stored->empty() ? *stored : genPassword(random());
  secretsLoaded_ = true;
  publishConfig({.password = password});
}

QCoro::Task<void> FileServerController::persist() {
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  ensureAlive(alive);
  // Only locals from here: the store outlives the controller.
  RoutingRepository& repo = repo_;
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
  const std::string suffix = std::string(RoutingRepository::kScopeSeparator) + slotId();
  std::vector<std::string> out;
  for (const auto& key : repo_.prefs().keys()) {
    if (!key.starts_with(prefix)) continue;
    const bool scoped = key.find(RoutingRepository::kScopeSeparator) != std::string::npos;
    if (legacy ? !scoped : key.ends_with(suffix)) out.push_back(key);
  }
  return out;
}

// ---- Configuration setters ----

QCoro::Task<void> FileServerController::setPort(int port) {
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  publishConfig({.port = port});
  co_await persist();
  ensureAlive(alive);
  if (state().running) co_await restart();
}

QCoro::Task<void> FileServerController::setCredentials(std::string username, std::string password) {
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  publishConfig({.username = username, .password = password});
  co_await persist();
  ensureAlive(alive);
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
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  publishConfig({.password = genPassword(random())});
  co_await persist();
  ensureAlive(alive);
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
  nlohmann::ordered_json text = nlohmann::ordered_json::array();
  QVariantList entries;
  for (TraySlot& slot : list) {
    if (slot.clientId == slotId()) {
      slot.fsRunning = s.running;
      slot.fsRemote = s.config.remoteEnabled;
      slot.syncEnabled = s.syncEnabled;
      slot.syncing = s.syncing;
    }
    text.push_back(slot.toJson());
    entries.push_back(slot.toVariantMap());
  }
  const std::string sent = text.dump();
  if (tray_->traySlots == sent) return;
  tray_->traySlots = sent;
  QVariantMap args{{QStringLiteral("slots"), entries},
                   {QStringLiteral("accounts"), static_cast<qint64>(repo_.accountCount())}};
  // The memory is shared with the push, which may end after the controller.
  auto memory = std::shared_ptr<std::optional<std::string>>(tray_, &tray_->traySlots);
  pushToHost(options_.host, QStringLiteral("setTraySlots"), std::move(args), std::move(memory), sent);
}

void FileServerController::pushFolderTrayNative() {
  if (!options_.host) return;
  if (repo_.getOrCreateClientId() != slotId()) return;
  const FileServerState& s = state();
  const bool online = s.running && s.config.remoteEnabled;
  const auto word = [](bool b) { return std::string(b ? "true" : "false"); };
  const std::string sent = word(online) + "|" + word(s.syncEnabled) + "|" + word(s.syncing);
  if (tray_->folder == sent) return;
  tray_->folder = sent;
  QVariantMap args{{QStringLiteral("online"), online},
                   {QStringLiteral("syncEnabled"), s.syncEnabled},
                   {QStringLiteral("syncing"), s.syncing}};
  auto memory = std::shared_ptr<std::optional<std::string>>(tray_, &tray_->folder);
  pushToHost(options_.host, QStringLiteral("setFolderTray"), std::move(args), std::move(memory), sent);
}

// ---- Sync ----

QCoro::Task<void> FileServerController::setSyncEnabled(bool enabled) {
  if (state().syncEnabled == enabled) co_return;
  std::weak_ptr<int> alive = life_;
  co_await repo_.setFor(settings::kFsSyncDevices, slotId(), enabled);
  ensureAlive(alive);
  publishChanges({.syncEnabled = enabled});
  // Only a running server's folder is watched; its next start watches
  // again.
  if (enabled && server_) {
    startFolderWatch();
  } else if (!enabled) {
    stopFolderWatch();
    cancelPasses();
  }
  if (remote_->agent) {
    // The relay learns the sync switch when the agent registers.
    co_await stopAgent();
    ensureAlive(alive);
    co_await syncAgent();
  }
}

QCoro::Task<void> FileServerController::removeSlotKeys(std::vector<std::string> prefixes) {
  std::weak_ptr<int> alive = life_;
  std::vector<std::string> keys;
  for (const auto& prefix : prefixes) {
    for (auto& key : slotKeysWithPrefix(prefix)) keys.push_back(std::move(key));
  }
  // The store outlives the controller.
  RoutingRepository& repo = repo_;
  for (const auto& key : keys) co_await repo.remove(key);
  ensureAlive(alive);
}

QCoro::Task<void> FileServerController::rescanAll() {
  std::weak_ptr<int> alive = life_;
  peerMisses_.clear();
  peerBackoffUntil_.clear();
  versionShortcuts_.clear();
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
    ensureAlive(alive);
  }
  if (remote_->agent) remote_->agent->notifyIndexChanged();
  co_await syncWithDevices(peerDevices_, true);
}

QCoro::Task<void> FileServerController::resetSyncIndex() {
  std::weak_ptr<int> alive = life_;
  std::shared_ptr<void> noNewPasses = holdPasses();
  // A pass under way would record into the index being emptied.
  co_await endPasses();
  ensureAlive(alive);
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
  ensureAlive(alive);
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

}  // namespace ql
