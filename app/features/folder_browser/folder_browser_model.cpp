/*
 * Runs a browser over the active file server's root: it lists one folder, keeps selection and
 * tiles in step with the list, follows changes on disk and carries out file operations. Actions
 * that wait run as coroutines started through launch(), and those that changed the folder go on to
 * reload(), which reads it on a worker, replaces entries_, updates the list model and sees to the
 * watch. The model can go during a wait, so coroutines that use it afterwards test a QPointer
 * first. Counters reject listings and tile positions that have been overtaken.
 */
#include "app/features/folder_browser/folder_browser_model.h"

#include "app/core/capture/clipboard_to_file.h"
#include "app/core/desktop/desktop_share_target.h"
#include "app/core/desktop/process_starter.h"
#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileshare/file_server_control.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/fileshare/shared_import.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_notes.h"
#include "app/core/util/rename_no_replace.h"
#include "app/features/file_server/remote_access_block_model.h"
#include "app/features/file_viewer/file_viewer_model.h"
#include "app/features/folder_browser/folder_entries_model.h"
#include "app/features/folder_browser/folder_names.h"
#include "app/features/folder_browser/folder_operations.h"
#include "app/features/folder_browser/folder_paths.h"
#include "app/features/folder_browser/folder_tiles.h"
#include "platform/desktop_entry.h"
#include "platform/folder_watcher.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QPointer>
#include <QQuickItem>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

// Delay between a change reported by the watch and the silent reload that follows it.
constexpr qint64 kWatchDebounceMs = 400;
// Gap between two signature checks, which run beside a working watch as well as without one.
constexpr qint64 kPollMs = 3000;
constexpr qint64 kAccountSyncMs = 20000;
constexpr char kWhere[] = "FolderBrowserScreen._reload";

bool folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The arguments are taken by value so that the coroutine's frame owns them across the wait; the
// closure holds its own copies for the worker thread.
QCoro::Task<FolderListing> listOnWorker(std::string folder, bool showHidden) {
  auto job = QtConcurrent::run([folder, showHidden] { return listFolder(folder, showHidden); });
  FolderListing listing = co_await job;
  co_return listing;
}

QCoro::Task<std::string> signatureOnWorker(std::string folder, bool showHidden) {
  auto job = QtConcurrent::run([folder, showHidden] { return folderSignature(folder, showHidden); });
  std::string sig = co_await job;
  co_return sig;
}

// lstat() does not follow links, so a link to a folder gives false here although folderExists()
// gives true. moveTo() needs this difference, because renaming a link moves the link and not the
// folder behind it.
bool isRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The guarded pointer is a parameter and so lives in the coroutine's frame. Captures of a lambda
// that was itself a coroutine would be lost as soon as the lambda object went, even with the work
// still waiting.
QCoro::Task<void> pasteJob(QPointer<FolderBrowserModel> self) {
  if (self) co_await self->pasteNow();
}

QCoro::Task<bool> deleteFromViewerJob(QPointer<FolderBrowserModel> self, QString file) {
  if (!self) co_return false;
  const bool gone = co_await self->deleteFromViewer(file);
  co_return gone;
}

// Whether the path leads to a folder is settled before the wait, the size on a worker. The worker
// uses just its copy of the path, so the model may go meanwhile; the result is then dropped.
QCoro::Task<void> measureJob(QPointer<FolderBrowserModel> self, std::string path) {
  const bool folder = resolveLinkEntity(path) == EntityKind::folder;
  auto job = QtConcurrent::run([path] { return computeSize(path); });
  const FolderSize size = co_await job;
  if (self) {
    emit self->sizeReady(QString::fromStdString(path), QString::fromStdString(formatSize(size.bytes)), size.files,
                         folder);
  }
}

// What the back slot holds while this screen owns it, so that the screen
// clears only its own handler when it goes.
struct BackHandler {
  QPointer<FolderBrowserModel> model;
  // A handler whose model has gone answers false, the same as onBack() at the root with nothing
  // selected.
  bool operator()() const { return model && model->onBack(); }
};

std::vector<std::string> toStd(const QStringList& paths) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(paths.size()));
  for (const auto& p : paths) out.push_back(p.toStdString());
  return out;
}

}  // namespace

QUrl folderBrowserPageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/FolderBrowser/FolderBrowserPage.qml")); }

// The dependencies tested below for absence get a default or are done without. The servers,
// resetTick and showHidden are used untested and must be given. The defaults have to be in place
// before the timers are made and the subscriptions start.
FolderBrowserModel::FolderBrowserModel(FolderBrowserDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  captureSheet_ = new FolderCaptureSheet(this, deps_.capture);
  // What the root's blocks say shows in the browser's snack bar.
  if (deps_.accessBlock) {
    deps_.accessBlock->setParent(this);
    screen_.adopt(*deps_.accessBlock->screen());
  }
  if (FolderShareLinksModel* links = deps_.shareLinks) {
    links->setParent(this);
    screen_.adopt(*links->screen());
    // A test supplied by the caller takes precedence over the one from the share links model.
    if (!deps_.isDirShared) deps_.isDirShared = [links](const QString& path) { return links->isShared(path); };
    connect(this, &FolderBrowserModel::shareSheetRequested, links, &FolderShareLinksModel::openSheet);
    connect(this, &FolderBrowserModel::stopSharingRequested, links, &FolderShareLinksModel::stopSharing);
  }
  listing_ = new FolderEntriesModel([this](const QString& path) { return isDirShared(path); }, this);
  if (deps_.shareLinks)
    connect(deps_.shareLinks, &ShareLinkActions::changed, listing_, &FolderEntriesModel::sharesChanged);
  if (!deps_.timers) deps_.timers = &QtTimerSource::instance();
  if (!deps_.notes) deps_.notes = &ErrorNotes::standard();
  if (!deps_.list) deps_.list = listOnWorker;
  if (!deps_.signature) deps_.signature = signatureOnWorker;
  if (!deps_.opener) {
    // The opener is built on a reference to the starter, so the starter moves into a member
    // instead of ending with this block. Moving the unique_ptr leaves the object at the same
    // address, which keeps the reference valid.
    auto processes = std::make_unique<QtProcessStarter>();
    ownOpener_ = std::make_unique<XdgSystemOpener>(*processes);
    ownProcesses_ = std::move(processes);
    deps_.opener = ownOpener_.get();
  }
  // Has to follow the choice of the opener, which the default share sheet is built on.
  if (!deps_.share) {
    ownShare_ = std::make_unique<FileManagerShareSheet>(*deps_.opener);
    deps_.share = ownShare_.get();
  }
  if (!deps_.desktopDir) {
    deps_.desktopDir = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
  }
  if (!deps_.makeWatcher) deps_.makeWatcher = [] { return MakeFolderWatcher({.recursive = false}); };
  debounce_ = deps_.timers->makeTimer();
  pollTimer_ = deps_.timers->makeTimer();
  syncTimer_ = deps_.timers->makeTimer();

  // The slot and root are recorded before subscribing, so the subscription below has something to
  // compare a new state with.
  seenSlotId_ = control().slotId();
  rootPath_ = deps_.servers->activeState().get().config.rootPath;
  currentDir_ = rootPath_;
  if (deps_.back) *deps_.back = BackHandler{this};

  // A reset leads back to the root and drops the selection; at the root already, it changes
  // nothing and the selection stays.
  subs_.push_back(deps_.resetTick->subscribe([this](int, int) {
    if (atRoot()) return;
    clearSelection();
    setLocation(rootPath_);
    launch(reload());
  }));
  // The state also changes for reasons that do not concern the listing, so a reload follows just
  // for another slot or another root. An empty root does not count as another root, but a changed
  // slot is followed even when its root is empty, and showActiveRoot() then has a default folder
  // made.
  subs_.push_back(deps_.servers->activeState().subscribe([this](const FileServerState&, const FileServerState& now) {
    const std::string& slot = control().slotId();
    const bool otherRoot = !now.config.rootPath.empty() && now.config.rootPath != rootPath_;
    if (slot == seenSlotId_ && !otherRoot) return;
    seenSlotId_ = slot;
    launch(onSlotChanged());
  }));
  subs_.push_back(deps_.showHidden->subscribe([this](bool, bool) { emit showHiddenChanged(); }));
  if (deps_.gridView) {
    subs_.push_back(deps_.gridView->subscribe([this](bool, bool) {
      newTileGeneration();
      emit gridViewChanged();
    }));
  }

  // The account's other devices are asked for changes now and then while
  // the folder is shown.
  syncTimer_->start(kAccountSyncMs, [this] { noteAccountSyncTick(); });
}

// A later screen may have put its own handler into the slot. target() gives null for an empty slot
// or another callable type, and the model comparison tells apart two handlers of this type. The
// QPointer still equals this here, because it is cleared later, in the QObject destructor.
FolderBrowserModel::~FolderBrowserModel() {
  stopWatching();
  if (deps_.back) {
    const auto* mine = deps_.back->target<BackHandler>();
    if (mine && mine->model == this) *deps_.back = nullptr;
  }
}

// Sets the timer again on every tick, which keeps the 20 second round going. The false marks a
// routine request, in contrast to the true that reload() passes on after entries were added.
void FolderBrowserModel::noteAccountSyncTick() {
  if (deps_.kickAccountSync) deps_.kickAccountSync(false);
  syncTimer_->start(kAccountSyncMs, [this] { noteAccountSyncTick(); });
}

// Looked up at each call, since another control may have become active in between.
FileServerControl& FolderBrowserModel::control() const { return deps_.servers->active(); }

QString FolderBrowserModel::title() const {
  if (atRoot()) return {};
  return QString::fromStdString(entryName(currentDir_));
}

bool FolderBrowserModel::atRoot() const { return ql::atRoot(rootPath_, currentDir_); }
bool FolderBrowserModel::inTrash() const { return ql::inTrash(rootPath_, currentDir_); }
bool FolderBrowserModel::showHiddenNow() const { return deps_.showHidden->get(); }

// Nothing is stored here: the switch is noticed through the gridView subscription made in the
// constructor, which also starts a new tile generation.
void FolderBrowserModel::setGridView(bool grid) {
  if (grid != gridView() && deps_.setGridView) deps_.setGridView(grid);
}

QAbstractItemModel* FolderBrowserModel::listing() const { return listing_; }

// The other view's tiles, or the old listing's, are not where the gestures
// look any more.
void FolderBrowserModel::newTileGeneration() {
  // The old rectangles go together with the old number. Tiles of the former view that still report
  // with that number are then turned away by setTileRect() and removeTile().
  selection_.clearTiles();
  ++tileGeneration_;
  emit tileGenerationChanged();
}

// The pointer leads into entries_ and is invalid once a reload replaces that vector. Callers copy
// what they need before they wait or emit a signal that could lead to a reload. An unlisted path
// gives null.
const FolderEntry* FolderBrowserModel::entryAt(const QString& path) const {
  const std::string p = path.toStdString();
  for (const auto& e : entries_) {
    if (e.path == p) return &e;
  }
  return nullptr;
}

void FolderBrowserModel::attachPage(QQuickItem* page) {
  if (deps_.shareLinks) deps_.shareLinks->attach(page);
}

bool FolderBrowserModel::isDirShared(const QString& path) const { return deps_.isDirShared && deps_.isDirShared(path); }

// A path that is no longer listed gets the menu of an entry that is not a folder. Whether it is
// shared is asked for folders alone.
QVariantList FolderBrowserModel::entryMenuItems(const QString& path) const {
  const FolderEntry* e = entryAt(path);
  const bool folder = e != nullptr && e->folder();
  QVariantList out;
  for (const auto& item : ql::entryMenuItems(inTrash(), folder, folder && isDirShared(path))) {
    QVariantMap row;
    row.insert(QStringLiteral("textKey"), QString::fromLatin1(item.textKey));
    row.insert(QStringLiteral("value"), QString::fromLatin1(item.value));
    out.push_back(row);
  }
  return out;
}

// The trash and a browser without a root offer no menu here, since both actions would create
// entries in the current folder.
QVariantList FolderBrowserModel::emptyAreaMenuItems() const {
  if (inTrash() || rootPath_.empty()) return {};
  return {QVariantMap{{QStringLiteral("textKey"), QStringLiteral("wcPaste")},
                      {QStringLiteral("value"), QStringLiteral("paste")}},
          QVariantMap{{QStringLiteral("textKey"), QStringLiteral("fbNewFolder")},
                      {QStringLiteral("value"), QStringLiteral("newfolder")}}};
}

// The result tells whether the value was dealt with here. A value such as "newfolder", which
// emptyAreaMenuItems() offers, gives false and is left to the caller.
bool FolderBrowserModel::entryMenuChosen(const QString& path, const QString& value) {
  if (value == QLatin1String("sysopen")) {
    openInSystem(path);
  } else if (value == QLatin1String("copy")) {
    copyToClipboard({path});
  } else if (value == QLatin1String("restore")) {
    restore({path});
  } else if (value == QLatin1String("share")) {
    emit shareSheetRequested(path);
  } else if (value == QLatin1String("unshare")) {
    emit stopSharingRequested(path);
  } else if (value == QLatin1String("paste")) {
    paste();
  } else {
    return false;
  }
  return true;
}

// True means that the value was recognised, not that something happened: rename without exactly
// one listed entry, or link on something other than a single folder, does nothing and still gives
// true.
bool FolderBrowserModel::selectedActionChosen(const QString& value) {
  const QStringList sel = selection_.selected();
  const FolderEntry* single = sel.size() == 1 ? entryAt(sel.front()) : nullptr;
  if (value == QLatin1String("share")) {
    shareSelected();
  } else if (value == QLatin1String("rename")) {
    if (single == nullptr) return true;
    // Path and name are copied before the selection is cleared, because clearing emits signals
    // while single points into entries_.
    const QString path = QString::fromStdString(single->path);
    const QString name = QString::fromStdString(single->name);
    clearSelection();
    emit renameRequested(path, name);
  } else if (value == QLatin1String("link")) {
    if (single == nullptr || !single->folder()) return true;
    const QString path = QString::fromStdString(single->path);
    clearSelection();
    emit shareSheetRequested(path);
  } else if (value == QLatin1String("delete")) {
    emit deleteSelectedRequested();
  } else {
    return false;
  }
  return true;
}

int FolderBrowserModel::movedCurrent(int current, int key, int columns) const {
  return movedIndex(current, key, int(entries_.size()), columns);
}

QVariantList FolderBrowserModel::entries() const {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(entries_.size()));
  for (const auto& e : entries_) {
    QVariantMap row;
    row.insert(QStringLiteral("path"), QString::fromStdString(e.path));
    row.insert(QStringLiteral("name"), QString::fromStdString(e.name));
    row.insert(QStringLiteral("folder"), e.folder());
    row.insert(QStringLiteral("link"), e.kind == EntityKind::link);
    // Folders and links get an empty text, as a size is shown for plain files alone.
    row.insert(QStringLiteral("size"), QString::fromStdString(e.kind == EntityKind::file ? formatSize(e.size) : ""));
    row.insert(QStringLiteral("selected"), selection_.isSelected(QString::fromStdString(e.path)));
    out.push_back(row);
  }
  return out;
}

QStringList FolderBrowserModel::filePaths() const {
  QStringList out;
  for (const auto& e : entries_) {
    // Links are left out, even those that lead to a file. The order is that of the listing, so the
    // viewer steps through files as the browser shows them.
    if (e.kind == EntityKind::file) out.push_back(QString::fromStdString(e.path));
  }
  return out;
}

// A failed operation is written to the error log with where it came from.
void FolderBrowserModel::launch(QCoro::Task<void> task) { runDetached(std::move(task), "FolderBrowserScreen"); }

void FolderBrowserModel::note(const std::string& text) { deps_.notes->note(text, kWhere); }

void FolderBrowserModel::start() { launch(init()); }

// A root known at construction is listed at once; an empty one first goes through
// showActiveRoot(), which obtains a default folder.
QCoro::Task<void> FolderBrowserModel::init() {
  if (rootPath_.empty()) {
    co_await showActiveRoot();
  } else {
    co_await reload();
  }
}

QCoro::Task<void> FolderBrowserModel::onSlotChanged() {
  clearSelection();
  // Overwritten even when the new slot has no root yet. The empty path is what makes
  // showActiveRoot() ask for a default folder instead of going on with the former slot's root.
  rootPath_ = deps_.servers->activeState().get().config.rootPath;
  co_await showActiveRoot();
}

QCoro::Task<void> FolderBrowserModel::showActiveRoot() {
  QPointer<FolderBrowserModel> self(this);
  // A slot without a folder yet gets its default one first.
  if (rootPath_.empty()) {
    co_await control().ensureDefaultRoot();
    if (!self) co_return;
    // The root is read back from the state after the wait, as the slot's configuration is where it
    // is kept.
    rootPath_ = deps_.servers->activeState().get().config.rootPath;
  }
  setLocation(rootPath_);
  co_await reload();
}

// Changes the location alone. entries_ still holds the former folder's content until a reload is
// applied, so callers follow this with reload().
void FolderBrowserModel::setLocation(std::string dir) {
  currentDir_ = std::move(dir);
  emit locationChanged();
}

// A silent reload does not raise the loading flag and keeps the selection of paths that are still
// listed; a plain one clears the selection. syncForce goes to the account sync, and the actions
// that make, transfer, add or paste entries pass true.
QCoro::Task<void> FolderBrowserModel::reload(bool silent, bool syncForce) {
  QPointer<FolderBrowserModel> self(this);
  if (deps_.kickAccountSync) deps_.kickAccountSync(syncForce);
  if (!silent && !loading_) {
    loading_ = true;
    emit loadingChanged();
  }
  // Taken before the wait, together with the folder, because both can change during it. If reload
  // 5 is reading folder A when openDir() starts reload 6 for folder B, number 5 finds generation_
  // at 6 when it resumes and leaves the screen alone.
  const std::uint64_t generation = ++generation_;
  const std::string dir = currentDir_;
  const std::size_t before = entries_.size();
  FolderListing listing;
  // A missing folder is noted and not read. The listing stays empty and is applied below like any
  // other, so entries of a vanished folder do not remain on screen.
  if (!dir.empty() && !folderExists(dir)) {
    note("Папка недоступна при перечитывании: " + dir);
  } else if (!dir.empty()) {
    listing = co_await deps_.list(dir, deps_.showHidden->get());
    if (!self) co_return;
    if (!listing.error.empty()) {
      const std::error_code code(listing.errorCode, std::generic_category());
      const std::string text = "Не удалось прочитать папку " + dir + ": " + listing.error;
      // The plain note is written just when noteIfFdExhaustion() returns false.
      if (!deps_.notes->noteIfFdExhaustion(code, text, kWhere)) note(text);
    }
  }
  // A newer reload (another folder, or the same one read later) has the
  // last word.
  if (generation != generation_) co_return;
  if (listing.entries.empty() && before > 0) {
    note("Папка прочиталась ПУСТОЙ, а секунду назад в ней было " + std::to_string(before) + " записей: " + dir);
  }
  entries_ = std::move(listing.entries);
  if (silent) {
    QStringList listed;
    for (const auto& e : entries_) listed.push_back(QString::fromStdString(e.path));
    selection_.retainOnly(listed);
  } else {
    selection_.clearSelection();
  }
  loading_ = false;
  ++applied_;
  // Has to be asked before setEntries(), since afterwards the list model would already hold the
  // new rows. When it shows them already, the tiles keep their generation and their rectangles
  // stay usable, as after a silent reload that found the same entries.
  if (!listing_->shows(entries_)) newTileGeneration();
  listing_->setEntries(entries_);
  listing_->setSelected(selection_.selected());
  emit entriesChanged();
  emit selectionChanged();
  emit loadingChanged();
  watchDir();
}

void FolderBrowserModel::refresh() { launch(reload()); }

void FolderBrowserModel::stopWatching() {
  // The notifier goes before the watcher, because it listens on the watcher's descriptor. With no
  // watch in place this does nothing, as deleting a null pointer has no effect.
  delete watchNotifier_;
  watchNotifier_ = nullptr;
  watcher_.reset();
  debounce_->stop();
  pollTimer_->stop();
}

void FolderBrowserModel::watchDir() {
  // Every applied reload ends here, so an unchanged folder must return at once. Otherwise the
  // silent reloads that the watch and poll cause would tear both down and set them up again.
  if (watchedDir_ == currentDir_) return;
  stopWatching();
  watchedDir_ = currentDir_;
  lastDirSig_.clear();
  if (watchedDir_.empty() || !folderExists(watchedDir_)) return;
  auto watcher = deps_.makeWatcher();
  // Without a watch the poll alone keeps the listing current.
  if (watcher && watcher->Start(watchedDir_).empty() && watcher->Fd() >= 0) {
    watcher_ = std::move(watcher);
    watchNotifier_ = new QSocketNotifier(watcher_->Fd(), QSocketNotifier::Read, this);
    connect(watchNotifier_, &QSocketNotifier::activated, this, [this] {
      if (watcher_ && !watcher_->ReadChanges().empty()) noteFolderChanged();
    });
  }
  launch(startPolling(watchedDir_));
}

void FolderBrowserModel::noteFolderChanged() {
  // Silent, so a change made by another program neither shows the loading state nor drops the
  // selection of entries that are still there.
  debounce_->start(kWatchDebounceMs, [this] { launch(reload(true)); });
}

// Takes the first signature as the value later polls compare with; against an empty one, the first
// poll would nearly always reload for nothing. If the folder was left during the wait, its
// signature is dropped and no poll is set, as watchDir() starts polling anew for the next folder.
QCoro::Task<void> FolderBrowserModel::startPolling(std::string folder) {
  QPointer<FolderBrowserModel> self(this);
  std::string sig = co_await deps_.signature(folder, deps_.showHidden->get());
  if (!self || watchedDir_ != folder) co_return;
  lastDirSig_ = std::move(sig);
  schedulePoll();
}

void FolderBrowserModel::schedulePoll() {
  pollTimer_->start(kPollMs, [this] {
    // The next round is set before this one is considered, so a skipped round does not end the
    // polling. If a check begun at second 0 takes 7 seconds, the rounds at 3 and 6 are skipped and
    // the one at 9 starts a new check.
    schedulePoll();
    if (pollInFlight_) return;
    pollInFlight_ = true;
    launch(poll(watchedDir_));
  });
}

// pollInFlight_ has to be cleared on every way out while the model lives, exceptions included, or
// schedulePoll() would skip all later rounds. The exceptions are thrown on, so that launch() can
// report them.
QCoro::Task<void> FolderBrowserModel::poll(std::string folder) {
  QPointer<FolderBrowserModel> self(this);
  std::string sig;
  try {
    sig = co_await deps_.signature(folder, deps_.showHidden->get());
  } catch (...) {
    if (self) pollInFlight_ = false;
    throw;
  }
  if (!self) co_return;
  if (watchedDir_ == folder && sig != lastDirSig_) {
    // Stored before the reload, so that a reload that throws is not repeated every round for the
    // same signature. The comparison above ignores a signature whose folder is no longer the
    // watched one.
    lastDirSig_ = std::move(sig);
    try {
      co_await reload(true);
    } catch (...) {
      if (self) pollInFlight_ = false;
      throw;
    }
    if (!self) co_return;
  }
  pollInFlight_ = false;
}

void FolderBrowserModel::openDir(const QString& path) {
  setLocation(path.toStdString());
  launch(reload());
}

void FolderBrowserModel::goUp() {
  // Stops the way up at the root, so this does not lead to the folder above the shared one.
  if (atRoot()) return;
  setLocation(parentPath(currentDir_));
  launch(reload());
}

// One press undoes one thing. With entries selected in a subfolder of the root, the first press
// clears the selection, the second goes up to the root, and the third returns false because
// nothing is left to undo here.
bool FolderBrowserModel::onBack() {
  if (selection_.selectionMode() || !selection_.selected().isEmpty()) {
    clearSelection();
    return true;
  }
  if (atRoot()) return false;
  goUp();
  return true;
}

void FolderBrowserModel::toggleSelected(const QString& path) {
  if (selection_.selectionMode()) {
    selection_.toggleSelect(path);
  } else {
    selection_.select(path);
  }
  emitSelection();
}

void FolderBrowserModel::clearSelection() {
  // Without a selection or selection mode nothing is emitted, which spares the views a redraw.
  if (!selection_.selectionMode() && selection_.selected().isEmpty()) return;
  selection_.clearSelection();
  emitSelection();
}

// entriesChanged goes out as well, because the rows made by entries() carry a selected flag. The
// list model gets the selection first, so listeners find it up to date.
void FolderBrowserModel::emitSelection() {
  listing_->setSelected(selection_.selected());
  emit selectionChanged();
  emit entriesChanged();
}

// The selection decides what a tap means; this carries out the two opening actions. Other results
// are treated as a possible change of the selection and announced.
void FolderBrowserModel::entryTap(QQuickItem* page, const QString& path, int modifiers) {
  const bool command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  switch (selection_.onEntryTap(path, command)) {
    case SelectionAction::OpenEntry:
      openEntry(page, path);
      break;
    case SelectionAction::OpenInSystem:
      openInSystem(path);
      break;
    default:
      emitSelection();
      break;
  }
}

void FolderBrowserModel::setTileRect(int generation, int index, const QRectF& rect) {
  if (generation == tileGeneration_) selection_.setTileRect(index, rect);
}

// A removal can arrive late: tile 3 of the former view, going after the new view has reported its
// own tile 3, would otherwise take away the new rectangle.
void FolderBrowserModel::removeTile(int generation, int index) {
  if (generation == tileGeneration_) selection_.removeTile(index);
}

void FolderBrowserModel::longPressStart(const QPointF& p) {
  const QStringList before = selection_.selected();
  const bool mode = selection_.selectionMode();
  selection_.onLongPressStart(p);
  // A press on a selected entry changes nothing yet: no redraw.
  if (before != selection_.selected() || mode != selection_.selectionMode()) emitSelection();
}

void FolderBrowserModel::longPressMove(const QPointF& p) {
  // A drag sends many moves that stay within the same tiles, so the selection is compared before
  // and after and signals go out just for a real change.
  const QStringList before = selection_.selected();
  selection_.onLongPressMove(p);
  if (before != selection_.selected()) emitSelection();
}

void FolderBrowserModel::longPressEnd() {
  const bool mode = selection_.selectionMode();
  const SelectionAction action = selection_.onLongPressEnd();
  // Announced before the menu is requested, so that a menu built from selectedActionItems()
  // matches what the views show.
  if (mode != selection_.selectionMode()) emitSelection();
  // The trash offers only the bar's restore and delete forever.
  if (action == SelectionAction::ShowMenu && !inTrash() && !selection_.selected().isEmpty()) {
    emit selectionMenuRequested(selection_.menuPoint());
  }
}

bool FolderBrowserModel::bandStart(const QPointF& p, bool mouse) {
  if (!selection_.onBandStart(p, mouse)) return false;
  emitSelection();
  return true;
}

void FolderBrowserModel::bandUpdate(const QPointF& p) {
  if (selection_.onBandUpdate(p)) emitSelection();
}

void FolderBrowserModel::bandEnd() {
  if (selection_.onBandEnd()) emitSelection();
}

// True means that the key was used. A press that SelectionKey does not accept and an action not
// named below both give false. For deletion a request is emitted and nothing is removed here.
bool FolderBrowserModel::listKey(int key, int modifiers, bool autoRepeat) {
  const std::optional<SelectionKey> press = SelectionKey::fromPress(key, modifiers, autoRepeat);
  if (!press) return false;
  switch (selection_.onKey(*press)) {
    case SelectionAction::DeleteSelected:
      emit deleteSelectedRequested();
      return true;
    case SelectionAction::Paste:
      paste();
      return true;
    case SelectionAction::CopyToClipboard:
      copyToClipboard(selection_.selected());
      return true;
    default:
      return false;
  }
}

QVariantList FolderBrowserModel::selectedActionItems() const {
  const QStringList& sel = selection_.selected();
  // Stays false for several entries, whatever they are, because the folder action applies to a
  // single one.
  bool folder = false;
  if (sel.size() == 1) {
    const std::string p = sel.front().toStdString();
    for (const auto& e : entries_) {
      if (e.path == p) {
        folder = e.folder();
        break;
      }
    }
  }
  QVariantList out;
  for (const auto& item : selectionMenuItems(int(sel.size()), folder)) {
    QVariantMap row;
    row.insert(QStringLiteral("textKey"), QString::fromLatin1(item.textKey));
    row.insert(QStringLiteral("value"), QString::fromLatin1(item.value));
    out.push_back(row);
  }
  return out;
}

// ---- Names, copies and moves ----

QCoro::Task<void> FolderBrowserModel::makeFolderNamed(QString typed) {
  QPointer<FolderBrowserModel> self(this);
  const std::string name = sanitizeEntryName(typed.toStdString());
  // A name with nothing left after sanitizing ends the action without a message.
  if (name.empty()) co_return;
  bool failed = false;
  try {
    makeFolder(currentDir_, name);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) {
    say("fbOpFailed");
    co_return;
  }
  co_await reload(false, true);
}

QCoro::Task<void> FolderBrowserModel::renameTo(QString path, QString typed) {
  const std::string from = path.toStdString();
  const std::string name = sanitizeEntryName(typed.toStdString());
  // Compared after sanitizing, so input that comes down to the present name is no rename and
  // brings no error.
  if (name.empty() || name == entryName(from)) co_return;
  if (renameEntry(from, name) != 0) {
    say("fbOpFailed");
    co_return;
  }
  co_await reload();
}

QCoro::Task<void> FolderBrowserModel::moveTo(QString path, QString destination) {
  const std::string from = path.toStdString();
  const std::string dest = destination.toStdString();
  const bool folder = isRealFolder(from);
  // The check chooses the message for the expected cases, and a move to the same folder passes
  // silently. The target may still be taken between this check and the rename, so the result of
  // the rename is tested as well.
  switch (checkMove(from, folder, dest)) {
    case MoveCheck::intoItself:
      say("fbMoveIntoItself");
      co_return;
    case MoveCheck::sameFolder:
      co_return;
    case MoveCheck::targetTaken:
      say("fbMoveExists");
      co_return;
    case MoveCheck::ok:
      break;
  }
  if (renameNoReplace(from, joinPath(dest, entryName(from))) != 0) {
    say("fbOpFailed");
    co_return;
  }
  say("fbMoved");
  co_await reload();
}

QCoro::Task<void> FolderBrowserModel::transferSelectedTo(QString destination, bool move) {
  QPointer<FolderBrowserModel> self(this);
  if (selection_.selected().isEmpty() || rootPath_.empty()) co_return;
  // The paths are copied before the wait, since the worker must not read the selection while it
  // can change on this thread.
  std::vector<std::string> paths;
  for (const auto& p : selection_.selected()) paths.push_back(p.toStdString());
  const std::string dest = destination.toStdString();
  auto job = QtConcurrent::run([paths, dest, move] { return transferEntries(paths, dest, move); });
  const TransferResult result = co_await job;
  if (!self) co_return;
  clearSelection();
  co_await reload(false, true);
  if (!self) co_return;
  // Partial success gives two messages: a copy with 3 succeeded and 2 failed says "fbCopied" with
  // 3 and then "fbOpFailed". A move gives no count.
  if (result.succeeded > 0) {
    if (move) {
      say("fbMoved");
    } else {
      say("fbCopied", result.succeeded);
    }
  }
  if (result.failed > 0) say("fbOpFailed");
}

QCoro::Task<void> FolderBrowserModel::addFiles(QStringList paths) {
  QPointer<FolderBrowserModel> self(this);
  const std::vector<std::string> sources = toStd(paths);
  // Fixed at the start, so the files go into the folder that was open when they were dropped, even
  // if the user moves on during the copy.
  const std::string folder = currentDir_;
  auto job = QtConcurrent::run([sources, folder] { return copyFilesInto(sources, folder); });
  const int copied = co_await job;
  if (!self) co_return;
  co_await reload(false, true);
  if (!self) co_return;
  if (copied > 0) say("fbAddedFiles", copied);
}

QCoro::Task<void> FolderBrowserModel::pasteNow() {
  QPointer<FolderBrowserModel> self(this);
  const std::vector<ClipboardEntry> found =
      co_await readClipboardEntries(systemClipboardContents(), QStringLiteral("jpg"), QStringLiteral("txt"),
                                    QDateTime::currentDateTime(), publicMhtMaker());
  if (!self) co_return;
  // An empty clipboard is reported without a reload, as nothing was written.
  if (found.empty()) {
    say("fbClipboardEmpty");
    co_return;
  }
  const int stored = storeClipboardEntries(found, currentDir_);
  co_await reload(false, true);
  if (!self) co_return;
  if (stored > 0) say("fbPasted", stored);
}

void FolderBrowserModel::newFolder(const QString& typed) { launch(makeFolderNamed(typed)); }
void FolderBrowserModel::rename(const QString& path, const QString& typed) { launch(renameTo(path, typed)); }
void FolderBrowserModel::moveEntry(const QString& path, const QString& destination) {
  launch(moveTo(path, destination));
}
void FolderBrowserModel::transferSelected(const QString& destination, bool move) {
  launch(transferSelectedTo(destination, move));
}
void FolderBrowserModel::dropFiles(const QStringList& paths) { launch(addFiles(paths)); }

void FolderBrowserModel::paste() {
  // A function that makes the job is handed over in place of a running job. It holds a guarded
  // pointer, because it may be called after the model has gone, and pasteJob() then does nothing.
  QPointer<FolderBrowserModel> self(this);
  launch(runClipboardPaste([self] { return pasteJob(self); }));
}

void FolderBrowserModel::copyToClipboard(const QStringList& paths) {
  // Returns before the clipboard is touched, so a copy without a selection leaves its content
  // alone.
  if (paths.isEmpty()) return;
  copyFilesToClipboard(paths);
  say("fbCopied", static_cast<int>(paths.size()));
}

// ---- Trash, deletion, sizes ----

QCoro::Task<bool> FolderBrowserModel::trashAndMark(QString path) {
  const bool moved = co_await control().deleteToTrash(path.toStdString());
  co_return moved;
}

// The paths go to the trash one after another. An exception counts like a refusal, so the rest are
// still tried, and one message covers however many failed. The list is reloaded even then, since
// some entries may have gone.
QCoro::Task<void> FolderBrowserModel::deletePaths(QStringList paths) {
  QPointer<FolderBrowserModel> self(this);
  int failed = 0;
  for (const auto& path : paths) {
    bool moved = false;
    try {
      moved = co_await trashAndMark(path);
    } catch (const std::exception&) {
      moved = false;
    }
    if (!self) co_return;
    if (!moved) ++failed;
  }
  if (failed > 0) say("fbOpFailed");
  clearSelection();
  co_await reload();
}

QCoro::Task<void> FolderBrowserModel::deleteForeverPaths(QStringList paths) {
  QPointer<FolderBrowserModel> self(this);
  const std::vector<std::string> doomed = toStd(paths);
  const bool one = doomed.size() == 1;
  auto job = QtConcurrent::run([doomed] {
    bool anyFailed = false;
    // The exception is caught inside the loop, so one entry that cannot be deleted does not keep
    // the following ones from being tried.
    for (const auto& p : doomed) {
      try {
        ql::deleteForever(p);
      } catch (const std::exception&) {
        anyFailed = true;
      }
    }
    return anyFailed;
  });
  const bool failed = co_await job;
  if (!self) co_return;
  // One entry reports its failure; a selection shows what remains.
  if (failed && one) say("fbOpFailed");
  clearSelection();
  co_await reload();
}

QCoro::Task<void> FolderBrowserModel::restorePaths(QStringList paths) {
  QPointer<FolderBrowserModel> self(this);
  if (paths.isEmpty() || rootPath_.empty()) co_return;
  // Lives in the coroutine's frame with the root and retention time read at the start, so a change
  // of slot during the waits does not turn the remaining restores to another root.
  FileTrash trash(rootPath_, control().trashRetentionDays());
  int restored = 0;
  for (const auto& path : paths) {
    std::optional<std::string> back;
    try {
      back = co_await trash.restore(path.toStdString());
    } catch (const std::exception&) {
      back.reset();
    }
    if (!self) co_return;
    if (back) ++restored;
  }
  clearSelection();
  // One restored entry is enough for the success text: 1 of 3 says "fbRestored", and the failure
  // text appears when none came back.
  say(restored > 0 ? "fbRestored" : "fbRestoreFailed");
  co_await reload();
}

QCoro::Task<bool> FolderBrowserModel::deleteFromViewer(QString path) {
  QPointer<FolderBrowserModel> self(this);
  const std::string p = path.toStdString();
  bool gone = false;
  // In the trash this is final, so the file is unlinked; elsewhere it is moved to the trash.
  // fileExists() follows links, but unlink() removes the link itself and leaves its target.
  if (inTrash()) {
    if (!fileExists(p)) co_return false;
    gone = ::unlink(p.c_str()) == 0;
  } else {
    gone = co_await trashAndMark(path);
  }
  // The viewer learns the true outcome even if the browser has gone; the reload is skipped then,
  // as it is when nothing was deleted.
  if (!self || !gone) co_return gone;
  co_await reload();
  co_return true;
}

void FolderBrowserModel::deleteEntries(const QStringList& paths) { launch(deletePaths(paths)); }
void FolderBrowserModel::deleteForever(const QStringList& paths) { launch(deleteForeverPaths(paths)); }
void FolderBrowserModel::restore(const QStringList& paths) { launch(restorePaths(paths)); }

void FolderBrowserModel::measure(const QString& path) {
  launch(measureJob(QPointer<FolderBrowserModel>(this), path.toStdString()));
}

QString FolderBrowserModel::formatBytes(qint64 bytes) { return QString::fromStdString(formatSize(bytes)); }

// ---- System actions ----

void FolderBrowserModel::openInSystem(const QString& path) {
  if (!deps_.opener->openPath(path)) say("fbOpenInSystemFailed");
}

void FolderBrowserModel::openCurrentDirInSystem() {
  if (currentDir_.empty() || !deps_.opener->openPath(currentDir())) say("fbOpenFailed");
}

void FolderBrowserModel::createDesktopShortcut() {
  const QString desktop = deps_.desktopDir();
  if (desktop.isEmpty() || currentDir_.empty() || !folderExists(desktop.toStdString())) {
    say("fbOpenFailed");
    return;
  }
  // A link entry, not a command: the folder's name never reaches a shell.
  const std::string name = entryName(currentDir_);
  const std::optional<std::string> text = folderShortcutText(name, currentDir_, "quilvpn");
  // The file name needs sanitizing to be valid on disk, while the entry's text is made from the
  // folder's own name.
  const std::string file = joinPath(desktop.toStdString(), sanitizeEntryName(name) + ".desktop");
  // The order counts: the text is tested before it is used, and the mode is set once the file is
  // there. Mode 0755 adds the executable bit, which some desktops require before they open such an
  // entry.
  if (!text || platform::WriteDesktopEntryFile(file, *text) == platform::DesktopEntryWrite::failed ||
      ::chmod(file.c_str(), 0755) != 0) {
    say("fbOpenFailed");
    return;
  }
  say("fbShortcutCreated");
}

void FolderBrowserModel::shareSelected() {
  QStringList files;
  for (const auto& path : selection_.selected()) {
    // Asked of the disk and not of entries_, so folders and files that have since gone are left
    // out. A message appears just when nothing remains to share.
    if (fileExists(path.toStdString())) files.push_back(path);
  }
  if (files.isEmpty()) {
    say("fbNothingToShare");
    return;
  }
  for (const auto& f : files) deps_.share->shareFile(f);
}

// ---- Opening ----

void FolderBrowserModel::openEntry(QQuickItem* page, const QString& path) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&path](const FolderEntry& e) { return QString::fromStdString(e.path) == path; });
  // A folder opens in the browser itself. A path missing from entries_ is not taken for a folder
  // and goes on to the viewer.
  if (it != entries_.end() && it->folder()) {
    openDir(path);
    return;
  }
  FileViewerOptions options;
  options.opener = deps_.opener;
  options.share = deps_.share;
  options.files = filePaths();
  options.initialIndex = std::max<qsizetype>(0, options.files.indexOf(path));
  QPointer<FolderBrowserModel> self(this);
  // The viewer may outlive the browser, so the closure holds a guarded pointer. With the model
  // gone, deleteFromViewerJob() answers false and the file stays.
  options.onDelete = [self](QString file) { return deleteFromViewerJob(self, std::move(file)); };
  launch(showFileViewer(page, std::move(options)));
}

}  // namespace ql
