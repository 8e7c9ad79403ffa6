// Folder shares of a slot: the stored list (secure storage), the operations
// the screens use, and one relay agent per enabled share while the server
// runs. A share agent hands each visitor's request to the server with the
// server's own credentials, confined to the shared folder and read-only
// unless the owner allowed writes; the server enforces both.
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/crypto_random.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/fileshare/file_server_remote_state.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/error_notes.h"
#include "app/core/util/safe_name.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace ql {

namespace {

constexpr const char* kShareOutsideRoot = "Папка должна быть внутри основной папки";
constexpr std::size_t kShareIdLength = 10;
constexpr std::size_t kShareTokenLength = 16;

bool inside(const QString& canonical, const QString& canonicalRoot) {
  if (canonicalRoot == QStringLiteral("/")) return canonical.startsWith(QLatin1Char('/'));
  return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

}  // namespace

// ---- The stored list ----

QCoro::Task<void> FileServerController::loadShares() {
  if (remote_->sharesLoaded) co_return;
  LifeToken life = life_.token();
  auto load = [this] { return loadSharesOnce(); };
  co_await remote_->sharesLoad.run(load);
  life.ensure();
}

QCoro::Task<void> FileServerController::loadSharesOnce() {
  if (remote_->sharesLoaded) co_return;
  LifeToken life = life_.token();
  // A failed read throws here: the list is never written over because the
  // store did not answer.
  const std::optional<std::string> text = co_await repo_.readSecretFor(settings::kFsFolderShares, slotId());
  life.ensure();
  if (remote_->sharesLoaded) co_return;
  remote_->sharesLoaded = true;
  publishChanges({.shares = decodeFolderShares(text.value_or(std::string()))});
}

QCoro::Task<void> FileServerController::persistShares() {
  co_await loadShares();
  // Only locals from here: the store outlives the controller.
  RoutingRepository& repo = repo_;
  const std::string id = slotId();
  const std::string text = encodeFolderShares(state().shares);
  co_await repo.writeSecretFor(settings::kFsFolderShares, id, text);
}

// ---- Paths ----

std::optional<QString> FileServerController::shareFolder(const std::string& subpath) {
  const std::string root = state().config.rootPath;
  if (root.empty()) return std::nullopt;
  // The server takes the same names for a share's base folder.
  if (!subpath.empty() && !isSafeRelativePath(subpath)) return std::nullopt;
  const QString full =
      QString::fromStdString(root) + (subpath.empty() ? QString() : "/" + QString::fromStdString(subpath));
  const QFileInfo info(full);
  if (!info.isDir()) return std::nullopt;
  // A link inside the root that leads out of it is no folder of the root.
  const QString canonicalRoot = QFileInfo(QString::fromStdString(root)).canonicalFilePath();
  const QString canonical = info.canonicalFilePath();
  if (canonicalRoot.isEmpty() || canonical.isEmpty() || !inside(canonical, canonicalRoot)) return std::nullopt;
  return full;
}

std::optional<FolderShare> FileServerController::shareForPath(const std::string& folder) {
  const std::string root = state().config.rootPath;
  if (root.empty()) return std::nullopt;
  const auto sub = subpathUnder(root, folder);
  if (!sub) return std::nullopt;
  for (const auto& share : state().shares) {
    if (share.subpath == *sub) return share;
  }
  return std::nullopt;
}

// ---- Operations ----

QCoro::Task<std::optional<std::string>> FileServerController::addFolderShare(std::string folder) {
  LifeToken life = life_.token();
  co_await loadShares();
  const std::string root = state().config.rootPath;
  if (root.empty() || QString::fromStdString(folder).trimmed().isEmpty()) co_return std::nullopt;
  const std::optional<std::string> sub = subpathUnder(root, folder);
  if (!sub || !shareFolder(*sub)) {
    publishChanges({.error = std::string(kShareOutsideRoot)});
    co_return std::nullopt;
  }
  for (const auto& share : state().shares) {
    if (share.subpath != *sub) continue;
    std::optional<std::string> id = share.id;
    if (!share.enabled) co_await setFolderShareEnabled(share.id);
    co_return id;
  }
  FolderShare share;
  share.id = randomText(random(), kShareIdLength, kPasswordAlphabet);
  share.name = folderBaseName(sub->empty() ? root : *sub);
  share.subpath = *sub;
  share.token = randomText(random(), kShareTokenLength, kPasswordAlphabet);
  share.enabled = true;
  share.readOnly = true;
  std::vector<FolderShare> shares = state().shares;
  shares.push_back(share);
  publishChanges({.shares = shares});
  co_await persistShares();
  life.ensure();
  // The start brings the share's agent up with the others.
  if (!state().running)
    co_await start();
  else
    co_await syncShares();
  std::optional<std::string> id = share.id;
  co_return id;
}

QCoro::Task<void> FileServerController::setFolderShareEnabled(std::string shareId) {
  LifeToken life = life_.token();
  co_await loadShares();
  std::vector<FolderShare> shares = state().shares;
  const auto it = std::find_if(shares.begin(), shares.end(), [&](const auto& s) { return s.id == shareId; });
  if (it == shares.end()) co_return;
  it->enabled = true;
  publishChanges({.shares = shares});
  co_await persistShares();
  life.ensure();
  if (!state().running)
    co_await start();
  else
    co_await syncShares();
}

namespace {

// The share with the id changed by `change`; false when there is none.
template <typename Change>
bool changeShare(std::vector<FolderShare>& shares, const std::string& id, Change change) {
  const auto it = std::find_if(shares.begin(), shares.end(), [&](const auto& s) { return s.id == id; });
  if (it == shares.end()) return false;
  change(*it);
  return true;
}

}  // namespace

QCoro::Task<void> FileServerController::setFolderShareReadOnly(std::string shareId, bool readOnly) {
  co_await loadShares();
  std::vector<FolderShare> shares = state().shares;
  if (!changeShare(shares, shareId, [&](FolderShare& s) { s.readOnly = readOnly; })) co_return;
  co_await storeShareChange(std::move(shareId), std::move(shares));
}

QCoro::Task<void> FileServerController::regenerateFolderShareToken(std::string shareId) {
  co_await loadShares();
  std::vector<FolderShare> shares = state().shares;
  const std::string token = randomText(random(), kShareTokenLength, kPasswordAlphabet);
  if (!changeShare(shares, shareId, [&](FolderShare& s) { s.token = token; })) co_return;
  co_await storeShareChange(std::move(shareId), std::move(shares));
}

QCoro::Task<void> FileServerController::storeShareChange(std::string shareId, std::vector<FolderShare> shares) {
  LifeToken life = life_.token();
  publishChanges({.shares = shares});
  co_await persistShares();
  life.ensure();
  // An agent keeps what it was made with: a running one is replaced, so a new
  // flag applies and an old token's link leads nowhere.
  if (shareAgent(shareId)) {
    co_await stopShare(shareId);
    life.ensure();
    co_await syncShares();
  }
}

QCoro::Task<void> FileServerController::removeFolderShare(std::string shareId) {
  LifeToken life = life_.token();
  co_await loadShares();
  co_await stopShare(shareId);
  life.ensure();
  std::vector<FolderShare> shares = state().shares;
  std::erase_if(shares, [&](const FolderShare& s) { return s.id == shareId; });
  auto status = state().shareStatus;
  status.erase(shareId);
  publishChanges({.shares = shares, .shareStatus = status});
  co_await persistShares();
}

// ---- Agents following the list ----

QCoro::Task<void> FileServerController::syncShares() {
  LifeToken life = life_.token();
  co_await loadShares();
  co_await pruneMissingShares();
  life.ensure();
  const std::vector<FolderShare> shares = state().shares;
  for (const auto& share : shares) {
    const bool wanted = share.enabled && state().running;
    const bool running = shareAgent(share.id) != nullptr;
    if (wanted && !running)
      co_await startShare(share);
    else if (!wanted && running)
      co_await stopShare(share.id);
    life.ensure();
  }
  std::vector<std::string> orphans;
  for (const auto& [id, agent] : remote_->shareAgents) {
    if (std::none_of(state().shares.begin(), state().shares.end(), [&](const auto& s) { return s.id == id; }))
      orphans.push_back(id);
  }
  for (const auto& id : orphans) {
    co_await stopShare(id);
    life.ensure();
  }
}

QCoro::Task<void> FileServerController::startShare(FolderShare share) {
  if (shareAgent(share.id) || !server_ || remote_->serverStopping) co_return;
  if (!shareFolder(share.subpath)) {
    setShareConnected(share.id, false);
    co_return;
  }
  bool failed = false;
  try {
    const AgentRelays relays = shareAgentRelays();
    const FileServerState& s = state();
    RemoteAccessAgent::Params p;
    p.deviceKey = QStringLiteral("folder");
    p.deviceName = QString::fromStdString(share.name);
    p.lang = QString::fromStdString(effectiveLang());
    p.server = serverHandler();
    LifeToken life = life_.token();
    p.onRelay = [this, life, id = share.id](const QString& relay) {
      QTimer::singleShot(0, [this, life, id, host = relay.toStdString()] {
        if (life.alive()) setShareStatus(id, host);
      });
    };
    p.preferredRelay = relays.preferred;
    p.relays = relays.relays;
    p.slotAddress = QString::fromStdString(s.slotIdentity());
    p.token = QString::fromStdString(share.token);
    p.share = true;
    p.baseSubpath = QString::fromStdString(share.subpath);
    p.readOnly = share.readOnly;
    p.authUser = QString::fromStdString(s.config.username);
    p.authPass = QString::fromStdString(s.config.password);
    auto agent = std::make_unique<RemoteAccessAgent>(std::move(p), options_.remote.agents);
    RemoteAccessAgent* started = agent.get();
    remote_->shareAgents[share.id] = std::move(agent);
    started->start();
    setShareConnected(share.id, true);
    syncHealthTimer();
  } catch (const std::exception& e) {
    notes().note(std::string("folder share agent did not start: ") + e.what(), "FileServerController.startShare");
    failed = true;
  }
  if (failed) co_await stopShare(share.id);
}

QCoro::Task<void> FileServerController::stopShare(std::string shareId) {
  LifeToken life = life_.token();
  std::unique_ptr<RemoteAccessAgent> agent;
  if (const auto it = remote_->shareAgents.find(shareId); it != remote_->shareAgents.end()) {
    agent = std::move(it->second);
    remote_->shareAgents.erase(it);
  }
  if (agent) co_await agent->stop();
  agent.reset();
  if (life.gone()) co_return;
  setShareConnected(shareId, false);
  syncHealthTimer();
}

void FileServerController::setShareConnected(const std::string& shareId, bool connected) {
  auto status = state().shareStatus;
  FolderShareStatus& entry = status[shareId];
  if (entry.connected == connected && state().shareStatus.contains(shareId)) return;
  entry.connected = connected;
  publishChanges({.shareStatus = status});
}

void FileServerController::setShareStatus(const std::string& shareId, const std::string& relayHost) {
  auto status = state().shareStatus;
  status[shareId] = FolderShareStatus{true, relayHost};
  if (status == state().shareStatus) return;
  publishChanges({.shareStatus = status});
}

QCoro::Task<void> FileServerController::pruneMissingShares() {
  const std::vector<FolderShare> shares = state().shares;
  const std::string root = state().config.rootPath;
  // An unplugged drive holding the root removes nothing.
  if (shares.empty() || root.empty() || !QFileInfo(QString::fromStdString(root)).isDir()) co_return;
  LifeToken life = life_.token();
  for (const auto& share : shares) {
    if (share.subpath.empty()) continue;
    if (QFileInfo::exists(QString::fromStdString(root + "/" + share.subpath))) continue;
    notes().note("[fs][" + slotId() + "] ссылка «" + share.name + "» снята: подпапка «" + share.subpath +
                     "» больше не существует",
                 "FileServerController.pruneMissingShares");
    co_await removeFolderShare(share.id);
    life.ensure();
  }
}

}  // namespace ql
