/*
 * Plays a file server's control object for tests, working on state held in memory. An operation
 * typically records its name and arguments, then changes the published state or a member, and
 * finishes without waiting for anything outside. Members such as failStart, conflictingRoots,
 * shareStoreFails, trashSize and fastestRelay script the outcome and are read at the moment of the
 * call. Recording comes before the failure checks, so a call that throws still appears in the log.
 * The two lookups, conflictingSlotRoot and shareForPath, leave no record.
 */
#include "tests/fakes/fake_file_server/fake_file_server_control.h"

#include "app/core/fileindex/folder_root_conflict.h"
#include "app/core/slot/folder_share.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace ql::test {

namespace {

// Recorded arguments are strings, so booleans enter the log as these two words.
std::string flag(bool on) { return on ? "true" : "false"; }

// The controller's own words for a folder outside the root.
constexpr const char* kFolderOutsideRoot = "Папка должна быть внутри основной папки";

// The detour through QString makes Qt decide what counts as white space, at both ends of the text.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Awaits the task and turns an exception into a log entry, since nobody awaits a detached task to
// receive it. The task and its label are taken by value so that they live in the coroutine's own
// frame.
QCoro::Task<void> runToEnd(QCoro::Task<void> task, std::string what, std::vector<FakeFileServerControl::Call>* calls) {
  try {
    co_await std::move(task);
  } catch (...) {
    calls->push_back({"failed:" + what, {}});
  }
}

}  // namespace

FakeFileServerControl::FakeFileServerControl(std::string slotId, FileServerState initial)
    : FileServerControl(std::move(slotId), std::move(initial)) {}

// Returns copies in the order of the calls; an operation that was never called gives an empty
// list.
std::vector<FakeFileServerControl::Call> FakeFileServerControl::callsOf(const std::string& op) const {
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// A failure shows up under the label: a task detached as "start" that throws is found with
// callsOf("failed:start").
void FakeFileServerControl::detach(QCoro::Task<void> task, std::string what) {
  // Every operation of the double finishes without waiting, so the task is
  // done by the time this returns.
  runToEnd(std::move(task), std::move(what), &calls_);
}

QCoro::Task<void> FakeFileServerControl::start() {
  record("start");
  // A start while running is recorded but changes nothing, not even an earlier error.
  if (state().running) co_return;
  // The scripted failure leaves the server stopped with the given text as its error; nothing is
  // thrown.
  if (failStart) {
    change({.running = false, .error = *failStart});
    co_return;
  }
  // The configured port counts as bound, as no real socket is opened here.
  change({.running = true, .boundPort = state().config.port, .clearError = true});
}

QCoro::Task<void> FakeFileServerControl::stop() {
  record("stop");
  change({.running = false, .lanUrls = std::vector<std::string>{}, .remoteConnected = false, .clearError = true});
  co_return;
}

// Leaves three entries in the log: restart, stop, start. The stop has to come first, because start
// returns early while the state says running.
QCoro::Task<void> FakeFileServerControl::restart() {
  record("restart");
  co_await stop();
  co_await start();
}

// Touches the configuration only; boundPort is set by start, so a running server shows the new
// port there after a restart.
QCoro::Task<void> FakeFileServerControl::setPort(int port) {
  record("setPort", {std::to_string(port)});
  changeConfig({.port = port});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setCredentials(std::string username, std::string password) {
  record("setCredentials", {username, password});
  changeConfig({.username = username, .password = password});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setReadOnly(bool readOnly) {
  record("setReadOnly", {flag(readOnly)});
  changeConfig({.readOnly = readOnly});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::regeneratePassword() {
  record("regeneratePassword");
  // The number comes from the calls recorded so far, this one included, so the passwords run
  // "regenerated1", "regenerated2" and repeated calls differ.
  changeConfig({.password = "regenerated" + std::to_string(count("regeneratePassword"))});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::ensureDefaultRoot() {
  record("ensureDefaultRoot");
  // A root that is already set is kept; only an empty one is filled from the scripted default.
  if (state().config.rootPath.empty()) changeConfig({.rootPath = defaultRoot});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setRoot(std::string folder) {
  record("setRoot", {folder});
  // Throws before the configuration is touched, so a conflict leaves the old root in place.
  if (auto other = conflictingSlotRoot(folder)) throw FolderRootConflict(*other);
  changeConfig({.rootPath = folder});
  co_return;
}

// Looks the folder up by its exact text; another spelling of the same path, such as one with a
// trailing slash, is a different key.
std::optional<std::string> FakeFileServerControl::conflictingSlotRoot(const std::string& folder) {
  auto it = conflictingRoots.find(folder);
  if (it == conflictingRoots.end()) return std::nullopt;
  return it->second;
}

QCoro::Task<void> FakeFileServerControl::markAccountJoin() {
  record("markAccountJoin");
  co_return;
}

// The password and the preferred relay go into the log only, so a test has to look for them there
// and not in the state.
QCoro::Task<void> FakeFileServerControl::setAccount(AccountBinding b) {
  record("setAccount", {b.login, b.password, b.deviceKey, b.deviceName, b.preferredRelay});
  change({.accountLogin = b.login, .deviceKey = b.deviceKey, .deviceName = b.deviceName, .accountSynced = true});
  co_return;
}

void FakeFileServerControl::applyAccountToFileServer(const BillingAccount& account) {
  record("applyAccountToFileServer", {account.email.toStdString()});
}

QCoro::Task<void> FakeFileServerControl::noteAccountDisownedThisDevice() {
  record("noteAccountDisownedThisDevice");
  co_return;
}

QCoro::Task<void> FakeFileServerControl::noteAccountUnavailable() {
  record("noteAccountUnavailable");
  co_return;
}

QCoro::Task<int> FakeFileServerControl::importSharedFiles(std::vector<std::string> paths,
                                                          std::optional<std::string> folder) {
  // The folder is always the last argument, and a missing one is logged as an empty string. Two
  // paths without a folder log three arguments and return 2, unless importedFiles sets another
  // number.
  std::vector<std::string> args = paths;
  args.push_back(folder.value_or(""));
  record("importSharedFiles", std::move(args));
  co_return importedFiles.value_or(static_cast<int>(paths.size()));
}

QCoro::Task<int> FakeFileServerControl::importSharedText(std::string text, std::optional<std::string> folder) {
  record("importSharedText", {text, folder.value_or("")});
  // Text of nothing but white space imports nothing, while the log keeps it untrimmed.
  co_return trimmed(text).empty() ? 0 : 1;
}

QCoro::Task<void> FakeFileServerControl::setTrashRetentionDays(int days) {
  record("setTrashRetentionDays", {std::to_string(days)});
  // Negative values become 0, though the log keeps the number as given. The setting lives in
  // trashDays_, outside the state, so the unchanged state is published again.
  trashDays_ = days < 0 ? 0 : days;
  publish(state());
  co_return;
}

// Copies the scripted trashSize into the state; until this call the two may differ.
QCoro::Task<std::int64_t> FakeFileServerControl::refreshTrashSize() {
  record("refreshTrashSize");
  change({.trashBytes = trashSize});
  const std::int64_t size = trashSize;
  co_return size;
}

QCoro::Task<void> FakeFileServerControl::emptyTrash() {
  record("emptyTrash");
  // The scripted size is cleared as well, or the next refreshTrashSize would bring the old value
  // back.
  trashSize = 0;
  change({.trashBytes = std::int64_t{0}});
  co_return;
}

QCoro::Task<bool> FakeFileServerControl::deleteToTrash(std::string path) {
  record("deleteToTrash", {path});
  // Success depends only on a root being set; the path is logged but not checked, and no file is
  // removed.
  co_return !state().config.rootPath.empty();
}

QCoro::Task<void> FakeFileServerControl::setRemoteEnabled(bool on, bool byUser) {
  record("setRemoteEnabled", {flag(on), flag(byUser)});
  changeConfig({.remoteEnabled = on});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setRemoteAutoOffMinutes(int minutes) {
  record("setRemoteAutoOffMinutes", {std::to_string(minutes)});
  // Clamps like the trash setting: -5 is logged as "-5" and stored as 0.
  changeConfig({.remoteAutoOffMinutes = minutes < 0 ? 0 : minutes});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setFsRelays(std::vector<FsRelay> relays) {
  std::vector<std::string> hosts;
  // Only the host names are logged. The parameter hides the member called relays, so the list that
  // selectRelay checks against stays as it was.
  for (const auto& r : relays) hosts.push_back(r.host.toStdString());
  record("setFsRelays", std::move(hosts));
  co_return;
}

QCoro::Task<void> FakeFileServerControl::selectRelay(std::string host) {
  record("selectRelay", {host});
  // Like the product: a host the slot does not list is ignored.
  const std::string chosen = trimmed(host);
  // An empty list accepts any host. The comparison uses the trimmed name, while the log holds the
  // host as it was passed.
  if (relays.empty() || std::find(relays.begin(), relays.end(), chosen) != relays.end()) preferredRelay = chosen;
  co_return;
}

// With neither a scripted answer nor a list, the earlier preference is kept and returned.
QCoro::Task<std::string> FakeFileServerControl::detectFastestRelay() {
  record("detectFastestRelay");
  // Nothing is measured here: the answer is the scripted fastest relay,
  // else the first one, as when no relay answers.
  if (!fastestRelay.empty())
    preferredRelay = fastestRelay;
  else if (!relays.empty())
    preferredRelay = relays.front();
  std::string chosen = preferredRelay;
  co_return chosen;
}

QCoro::Task<std::optional<std::string>> FakeFileServerControl::addFolderShare(std::string folder) {
  record("addFolderShare", {folder});
  // Thrown before the state is touched, so a failed store leaves the shares as they were.
  if (shareStoreFails) throw std::runtime_error("the share list could not be stored");
  // As the controller maps a folder: by its place under the root, one share
  // per folder, an error for a folder outside.
  const std::optional<std::string> sub =
      state().config.rootPath.empty() ? std::nullopt : subpathUnder(state().config.rootPath, folder);
  // An empty root ends here too, with the same error as a folder outside it; the caller gets no
  // id.
  if (!sub) {
    change({.error = std::string(kFolderOutsideRoot)});
    co_return std::nullopt;
  }
  // Sharing the same folder again returns the existing id and changes nothing, whether or not that
  // share is enabled.
  for (const auto& s : state().shares) {
    if (s.subpath == *sub) {
      std::optional<std::string> id = s.id;
      co_return id;
    }
  }
  FolderShare share;
  // The token is built from the id, so "share3" goes with "token-share3" and a test can predict
  // both.
  share.id = "share" + std::to_string(nextShare_++);
  share.name = folderBaseName(folder);
  share.subpath = *sub;
  share.token = "token-" + share.id;
  share.enabled = true;
  // Share edits work on a copy of the list and hand it to change as a whole, so the state is never
  // seen half edited.
  auto shares = state().shares;
  shares.push_back(share);
  change({.shares = shares});
  std::optional<std::string> id = share.id;
  co_return id;
}

QCoro::Task<void> FakeFileServerControl::removeFolderShare(std::string shareId) {
  record("removeFolderShare", {shareId});
  if (shareStoreFails) throw std::runtime_error("the share list could not be stored");
  auto shares = state().shares;
  // An unknown id removes nothing and is no error; the same list is then handed to change.
  std::erase_if(shares, [&](const FolderShare& s) { return s.id == shareId; });
  change({.shares = shares});
  co_return;
}

// Can only switch a share on. Unlike the other share edits it does not look at shareStoreFails, so
// it succeeds even while that is set.
QCoro::Task<void> FakeFileServerControl::setFolderShareEnabled(std::string shareId) {
  record("setFolderShareEnabled", {shareId});
  auto shares = state().shares;
  for (auto& s : shares) {
    if (s.id == shareId) s.enabled = true;
  }
  change({.shares = shares});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setFolderShareReadOnly(std::string shareId, bool readOnly) {
  record("setFolderShareReadOnly", {shareId, flag(readOnly)});
  if (shareStoreFails) throw std::runtime_error("the share list could not be stored");
  auto shares = state().shares;
  for (auto& s : shares) {
    if (s.id == shareId) s.readOnly = readOnly;
  }
  change({.shares = shares});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::regenerateFolderShareToken(std::string shareId) {
  record("regenerateFolderShareToken", {shareId});
  if (shareStoreFails) throw std::runtime_error("the share list could not be stored");
  auto shares = state().shares;
  for (auto& s : shares) {
    // Appends to the old token, so each call gives a new one: "token-share1", then
    // "token-share1-new", then "token-share1-new-new".
    if (s.id == shareId) s.token += "-new";
  }
  change({.shares = shares});
  co_return;
}

// Finds a share by the folder's place under the root, disabled ones included. Without a root, or
// for a folder outside it, the answer is empty and no error is set.
std::optional<FolderShare> FakeFileServerControl::shareForPath(const std::string& folder) {
  if (state().config.rootPath.empty()) return std::nullopt;
  const std::optional<std::string> sub = subpathUnder(state().config.rootPath, folder);
  if (!sub) return std::nullopt;
  for (const auto& s : state().shares) {
    if (s.subpath == *sub) return s;
  }
  return std::nullopt;
}

QCoro::Task<void> FakeFileServerControl::syncShares() {
  record("syncShares");
  co_return;
}

QCoro::Task<void> FakeFileServerControl::syncWithDevices(std::vector<std::string> peers, bool force) {
  // The flag is logged as a word after the peers, so even a call without peers has one argument.
  peers.push_back(force ? "force" : "unforced");
  record("syncWithDevices", std::move(peers));
  co_return;
}

QCoro::Task<void> FakeFileServerControl::setSyncEnabled(bool enabled) {
  record("setSyncEnabled", {flag(enabled)});
  change({.syncEnabled = enabled});
  co_return;
}

QCoro::Task<void> FakeFileServerControl::rescanAll() {
  record("rescanAll");
  co_return;
}

QCoro::Task<void> FakeFileServerControl::resetSyncIndex() {
  record("resetSyncIndex");
  co_return;
}

}  // namespace ql::test
