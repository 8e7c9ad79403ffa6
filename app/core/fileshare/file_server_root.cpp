// The root folder of a slot (the default, an older install's folder, the
// check against the other slots) and the binding to the slot's account.
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/folder_root_conflict.h"
#include "app/core/fileserver/webdav_server.h"
#include "app/core/fileshare/file_server_controller.h"
#include "app/core/network/device_name.h"
#include "app/core/settings/routing_repository.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/error_notes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace ql {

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
  for (const auto& slot : repo_.listAccountSlots()) {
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
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  const std::string old = normRoot(state().config.rootPath);
  const std::string now = normRoot(folder);
  publishConfig({.rootPath = now});
  co_await persist();
  ensureAlive(alive);
  if (old != now && hasRealContent(now)) co_await markAccountJoin();
  ensureAlive(alive);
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
  std::weak_ptr<int> alive = life_;
  co_await loadSecrets();
  if (!state().config.rootPath.empty()) co_return;
  std::optional<std::string> legacy = legacyRootPath();
  if (legacy && conflictingSlotRoot(*legacy)) legacy.reset();
  if (legacy) {
    publishConfig({.rootPath = *legacy});
    co_await persist();
    ensureAlive(alive);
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
}

// ---- Account binding ----

QCoro::Task<void> FileServerController::setAccount(AccountBinding b) {
  std::weak_ptr<int> alive = life_;
  const std::string login = folded(b.login);
  if (!login.empty()) {
    for (const auto& slot : repo_.listAccountSlots()) {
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
  ensureAlive(alive);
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
    RoutingRepository& repo = repo_;
    const std::string id = slotId();
    co_await repo.setFor(settings::kFsAccountLogin, id, b.login);
    const std::string trimmedLogin = trimmedText(b.login);
    bool noEmail = false;
    for (const auto& slot : repo.listAccountSlots()) noEmail = noEmail || (slot.clientId == id && slot.email.empty());
    if (!trimmedLogin.empty() && noEmail) co_await repo.updateSlotMeta(id, trimmedLogin);
    if (!b.deviceKey.empty()) co_await repo.setFor(settings::kFsDeviceKey, id, b.deviceKey);
    if (!b.deviceName.empty()) co_await repo.setFor(settings::kFsDeviceName, id, b.deviceName);
  }
  ensureAlive(alive);

  if (secretChanged) {
    co_await persist();
    ensureAlive(alive);
    // The server's credentials are fixed when it is made: a new server.
    if (state().running) co_await restart();
    ensureAlive(alive);
  }
  if (b.deviceKey != before.deviceKey && server_) {
    // The index follows the device key. On the lifecycle queue: a stop
    // while the attach waits (a first binding scans the whole folder) would
    // free the server it writes into.
    auto attach = [this] { return attachIndexToServer(); };
    co_await lifecycle_.run(attach);
    ensureAlive(alive);
  }
  if (server_) server_->setSlotIdentity(QString::fromStdString(state().slotIdentity()));
  co_await followAccountWithRelays(before, relayChanged);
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
  std::weak_ptr<int> alive = life_;
  ++*inFlight_;
  QTimer::singleShot(0, [this, alive, b, inFlight = inFlight_] {
    if (!alive.expired()) detach(setAccount(b), "setAccount");
    --*inFlight;
  });
}

QCoro::Task<void> FileServerController::noteAccountDisownedThisDevice() {
  if (state().accountLogin.empty()) co_return;
  if (state().config.remoteEnabled) {
    std::weak_ptr<int> alive = life_;
    co_await repo_.setFor(settings::kRemoteAccessAutostart, slotId(), false);
    ensureAlive(alive);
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
