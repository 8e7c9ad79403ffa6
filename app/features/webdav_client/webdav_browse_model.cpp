/*
 * Drives a file browser over one WebDAV connection: it lists the current folder, tracks a
 * selection, and moves files between the server and this machine. The public calls mostly start a
 * coroutine through launch; that coroutine works on the server, reports a failure as a message,
 * and ends in load, which replaces the rows. The coroutines share the client, the folder stack,
 * the selection and a private temporary folder. Since the browser can be destroyed during a wait,
 * they take a life token first, copy what they need, and check the token before touching a member
 * again.
 */
#include "app/features/webdav_client/webdav_browse_model.h"

#include "app/core/capture/url_shortcut.h"
#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"
#include "app/core/state/detached.h"
#include "app/core/util/file_view_types.h"
#include "app/core/webdav_client/webdav_connection.h"
#include "app/features/webdav_client/webdav_media_viewer.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>

namespace ql {
namespace {

// A MOVE that never replaces: the catalogue key of its failure, none when
// it was made. "Overwrite: F" makes a taken name a 412.
QCoro::Task<const char*> moveOnServer(SharedDavClient client, QString from, QString to) {
  // Stays empty when the failure carried no HTTP status. An empty optional never equals 412, so
  // such a failure ends as the general message.
  std::optional<int> status;
  bool failed = false;
  try {
    co_await client->move(from, to);
  } catch (const WebDavException& e) {
    failed = true;
    status = e.status();
  } catch (const std::exception&) {
    failed = true;
  }
  if (!failed) co_return nullptr;
  if (status == 412) co_return "fbMoveExists";
  co_return "fbOpFailed";
}

QString iconFor(const WebDavEntry& e) {
  // Folders are tested first, so a folder named "trip.jpg" still gets the folder icon.
  if (e.isDir) return QStringLiteral("folder");
  if (isImageName(e.name)) return QStringLiteral("image");
  if (isVideoName(e.name)) return QStringLiteral("videocam");
  if (isPdfName(e.name)) return QStringLiteral("pdf");
  return QStringLiteral("file");
}

// A typed name for a new folder or a rename: "/" and "\" removed, trimmed;
// none when nothing usable is left.
std::optional<QString> typedName(QString typed) {
  // The separators go before the checks: "../" first becomes ".." and is then refused, and "/ a"
  // becomes "a" because trimming comes after the removal.
  typed.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
  typed = typed.trimmed();
  if (typed.isEmpty() || typed == QLatin1String(".") || typed == QLatin1String("..")) return std::nullopt;
  return typed;
}

QString lastPart(const QString& path) { return QFileInfo(path).fileName(); }

// The folder that holds an entry, with its closing slash. A folder's own closing slash is cut
// first, or it would be found as the last one: "/dav/docs/a/" becomes "/dav/docs/a", then
// "/dav/docs/". Text without a slash gives an empty string.
QString parentFolder(const QString& href) {
  QString s = href;
  if (s.endsWith(QLatin1Char('/'))) s.chop(1);
  return s.left(s.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

QUrl webDavBrowseScreenUrl() { return QUrl(QStringLiteral("qrc:/Quillon/WebDavClient/WebDavBrowseScreen.qml")); }

WebDavBrowseModel::WebDavBrowseModel(const WebDavConnection& connection, WebDavBrowseDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  title_ = QString::fromStdString(connection.title());
  // The connection's own options only: no sync headers, hashes or
  // transfer encryption.
  client_ = std::make_shared<WebDavDavClient>(QString::fromStdString(connection.username),
                                              QString::fromStdString(connection.password), false, false, QString(),
                                              deps_.clientOptions);
  // The bottom of the stack is the connection's root. goUp never pops it, so the stack is never
  // empty.
  stack_.push_back(withTrailingSlash(QString::fromStdString(connection.connectUrl())));
  list_ = confinedLister(client_, stack_.front());
  downloadsDir_ = deps_.downloadsDir;
  if (downloadsDir_.isEmpty()) downloadsDir_ = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloadsDir_.isEmpty()) downloadsDir_ = QDir::homePath() + QStringLiteral("/Downloads");
  // A share handed in wins. With neither a share nor an opener this stays null, and
  // shareSelectedNow tests for that.
  if (!deps_.share && deps_.opener) deps_.share = std::make_shared<FileManagerShareSheet>(*deps_.opener);
  // Folders only this user can enter, under the runtime folder (else the
  // cache folder).
  auto privateIn = [this](const QString& name) {
    QString base = deps_.privateBase;
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    std::optional<QString> folder = privateFolder(base, name);
    // The cache folder is tried only when no base was configured. A configured base that fails
    // leaves the folder unset rather than putting files somewhere the caller did not choose.
    if (!folder && deps_.privateBase.isEmpty())
      folder = privateFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), name);
    return folder;
  };
  // An empty path stands for "no folder"; downloadInto turns it into a failure message.
  shareFolder_ = privateIn(QStringLiteral("webdav_share")).value_or(QString());
  if (const std::optional<QString> shared = privateIn(QStringLiteral("webdav_dl"))) {
    // One folder per browser inside it, removed with the browser.
    QTemporaryDir own(*shared + QStringLiteral("/view-XXXXXX"));
    if (own.isValid()) {
      // The QTemporaryDir object ends with this block and would take the folder with it. The
      // destructor of the browser removes the folder instead.
      own.setAutoRemove(false);
      tempFolder_ = own.path();
    }
  }
}

WebDavBrowseModel::~WebDavBrowseModel() {
  // The token ends first, so that a coroutine resumed from here on sees the browser as gone and
  // leaves the members alone. Coroutines still waiting hold their own reference to the client, so
  // closing it does not free it under them.
  life_.end();
  client_->close();
  if (!tempFolder_.isEmpty()) QDir(tempFolder_).removeRecursively();
}

// Runs a task nobody waits for; the name labels it for runDetached.
void WebDavBrowseModel::launch(QCoro::Task<void> task) { runDetached(std::move(task), "WebDavBrowseScreen"); }

// Counts running jobs instead of holding a flag, so two overlapping downloads stay busy until both
// end: 0, 1, 2, 1, 0. Each setBusy(true) needs its setBusy(false), except where the browser is
// gone. The count is held at zero from below.
void WebDavBrowseModel::setBusy(bool on) {
  busy_ += on ? 1 : -1;
  if (busy_ < 0) busy_ = 0;
  emit busyChanged();
}

// The rows stay: each row reads its own mark from selectedHrefs, so a tap
// or a band step does not rebuild the list.
void WebDavBrowseModel::emitSelection() { emit selectionChanged(); }

// Builds the rows for the page afresh from entries_. The size text is empty for folders and for
// files whose size the server did not give, and the date text is empty without a modification
// time.
QVariantList WebDavBrowseModel::entries() const {
  QVariantList rows;
  const QLocale locale;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const WebDavEntry& e = entries_[i];
    QString date;
    if (e.modified) date = locale.toString(e.modified->toLocalTime(), QLocale::ShortFormat);
    rows.push_back(QVariantMap{{QStringLiteral("index"), int(i)},
                               {QStringLiteral("name"), e.name},
                               {QStringLiteral("href"), e.href},
                               {QStringLiteral("isDir"), e.isDir},
                               {QStringLiteral("icon"), iconFor(e)},
                               {QStringLiteral("sizeText"), !e.isDir && e.size ? formatRemoteSize(*e.size) : QString()},
                               {QStringLiteral("dateText"), date}});
  }
  return rows;
}

std::vector<WebDavEntry> WebDavBrowseModel::fileEntries() const {
  std::vector<WebDavEntry> files;
  std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(files),
               [](const WebDavEntry& e) { return !e.isDir; });
  return files;
}

// The pointer leads into entries_ and dies when load replaces the list. Coroutines must therefore
// copy the entry before their first wait.
const WebDavEntry* WebDavBrowseModel::find(const QString& href) const {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const WebDavEntry& e) { return e.href == href; });
  return it == entries_.end() ? nullptr : &*it;
}

// Walks the listing rather than the selection, so the result follows the row order and leaves out
// a selected href that is no longer listed.
std::vector<WebDavEntry> WebDavBrowseModel::selectedEntries() const {
  std::vector<WebDavEntry> out;
  for (const WebDavEntry& e : entries_) {
    if (selection_.isSelected(e.href)) out.push_back(e);
  }
  return out;
}

// ---- Folders ----

void WebDavBrowseModel::refresh() { launch(load()); }

QCoro::Task<void> WebDavBrowseModel::load() {
  const LifeToken life = life_.token();
  // Numbers the listings so that the newest wins. If listing 1 is still waiting when listing 2
  // starts, loads_ is 2, and 1 is dropped whenever it returns. The dropped one leaves loading_
  // set, since the newer one clears it.
  const std::uint64_t mine = ++loads_;
  const QString folder = currentUrl();
  loading_ = true;
  errorText_.clear();
  emit loadingChanged();
  std::vector<WebDavEntry> listed;
  QString failure;
  bool failed = false;
  // Nothing is written to the members inside the try. A failure is only noted here and applied
  // after the check below.
  try {
    listed = co_await list_(folder);
  } catch (const std::exception& e) {
    failed = true;
    failure = failureText(e, QString::fromUtf8(e.what()));
  }
  // A listing overtaken by a newer one (another folder, a refresh) is dropped.
  if (life.gone() || mine != loads_) co_return;
  loading_ = false;
  errorText_ = failure;
  // A failed listing empties the rows, so the error text never stands beside entries of another
  // folder.
  entries_ = failed ? std::vector<WebDavEntry>{} : std::move(listed);
  // Tile rectangles are kept by row index, and the indexes now mean other entries.
  selection_.clearTiles();
  emit loadingChanged();
  emit entriesChanged();
  emitSelection();
  emit loaded();
}

void WebDavBrowseModel::openDir(const QString& href) {
  // An href comes from the server's answer and may name another host. The client carries this
  // connection's user name and password, so the browser does not follow it there.
  if (!sameOrigin(href, rootUrl())) return;
  // Selected hrefs belong to the folder being left, so they go before the location changes. The
  // old rows stay in entries_ until the new listing arrives.
  selection_.clearSelection();
  stack_.push_back(withTrailingSlash(href));
  emit locationChanged();
  emitSelection();
  refresh();
}

// Returns false at the root and changes nothing, which tells the caller that the step back was not
// used here.
bool WebDavBrowseModel::goUp() {
  if (stack_.size() < 2) return false;
  selection_.clearSelection();
  stack_.pop_back();
  emit locationChanged();
  emitSelection();
  refresh();
  return true;
}

// The first step back only leaves selection mode; the next one goes up a folder. False means
// neither applied.
bool WebDavBrowseModel::onBack() {
  if (selection_.selectionMode()) {
    clearSelection();
    return true;
  }
  return goUp();
}

// ---- Selection ----

void WebDavBrowseModel::entryTap(const QString& href, int modifiers) {
  const bool command = (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  const WebDavEntry* e = find(href);
  if (!e) return;
  // While a job runs, a plain tap opens nothing. In selection mode taps still work, as they change
  // the selection.
  if (!selection_.selectionMode() && busy()) return;
  switch (selection_.onEntryTap(href, command)) {
    case SelectionAction::OpenEntry:
      openEntry(href);
      break;
    case SelectionAction::OpenInSystem:
      // A folder has no program to open it with, so it opens in the browser instead.
      if (e->isDir) {
        openDir(href);
      } else {
        openInSystem(href);
      }
      break;
    default:
      emitSelection();
      break;
  }
}

void WebDavBrowseModel::startSelection(const QString& href) {
  // An href that is not in the present listing is ignored, which covers a press on a row that a
  // reload has just removed.
  if (!find(href)) return;
  selection_.select(href);
  emitSelection();
}

void WebDavBrowseModel::toggleSelected(const QString& href) {
  if (selection_.selectionMode()) {
    selection_.toggleSelect(href);
  } else {
    selection_.select(href);
  }
  emitSelection();
}

void WebDavBrowseModel::clearSelection() {
  // Nothing selected and no selection mode means no signal, so callers can use this freely after
  // every job.
  if (!selection_.selectionMode() && selection_.selected().isEmpty()) return;
  selection_.clearSelection();
  emitSelection();
}

// The page reports where each row lies, by its index in the listing, and the rubber band is
// measured against these rectangles. No signal follows, as the selection itself has not changed.
void WebDavBrowseModel::setTileRect(int index, const QRectF& rect) { selection_.setTileRect(index, rect); }

void WebDavBrowseModel::removeTile(int index) { selection_.removeTile(index); }

bool WebDavBrowseModel::bandStart(const QPointF& p, bool mouse) {
  // A refused start returns false and sends no signal.
  if (!selection_.onBandStart(p, mouse)) return false;
  emitSelection();
  return true;
}

void WebDavBrowseModel::bandUpdate(const QPointF& p) {
  // Pointer moves that leave the selection as it was send no signal.
  if (selection_.onBandUpdate(p)) emitSelection();
}

void WebDavBrowseModel::bandEnd() {
  if (selection_.onBandEnd()) emitSelection();
}

// True means that the key was used up here. Delete only raises a signal, so that the page can ask
// first; the removal starts with deleteEntries. Paste starts at once.
bool WebDavBrowseModel::listKey(int key, int modifiers, bool autoRepeat) {
  const std::optional<SelectionKey> press = SelectionKey::fromPress(key, modifiers, autoRepeat);
  if (!press) return false;
  switch (selection_.onKey(*press)) {
    case SelectionAction::DeleteSelected:
      emit deleteSelectedRequested();
      return true;
    case SelectionAction::Paste:
      paste();
      return true;
    default:
      return false;
  }
}

// ---- Entry actions ----

void WebDavBrowseModel::openEntry(const QString& href) {
  const WebDavEntry* e = find(href);
  if (!e) return;
  if (e->isDir) {
    // A file goes to a viewer only when there is a page to show it over and its name has a kind
    // the viewers know. Without a page, every file is downloaded and opened with the system's
    // program.
    openDir(href);
  } else if (page_ && (isPdfName(e->name) || !webDavGalleryKind(e->name).isEmpty())) {
    launch(showInViewer(*e));
  } else {
    launch(openRemoteFile(*e));
  }
}

// Pictures, videos, texts, pages and drawings open in the gallery, paging
// through the folder's files; a PDF in the PDF viewer. Both fetch from the
// connection's own server with the browser's client, which they keep.
QCoro::Task<void> WebDavBrowseModel::showInViewer(WebDavEntry entry) {
  const LifeToken life = life_.token();
  const SharedDavClient client = client_;
  const QPointer<QQuickItem> over = page_;
  WebDavGalleryRequest request;
  request.baseUrl = rootUrl();
  request.client = client.get();
  // request.client is a plain pointer. This shared one keeps the client alive as long as the
  // request, even after the browser has gone.
  request.keepAlive = client;
  request.tempDir = tempFolder_;
  request.entries = fileEntries();
  const auto at = std::find_if(request.entries.begin(), request.entries.end(),
                               [&entry](const WebDavEntry& e) { return e.href == entry.href; });
  // The gallery needs a valid start index. An entry missing from the file list is put in front and
  // shown as index 0, so the index always points at the tapped file.
  if (at == request.entries.end()) {
    request.entries.insert(request.entries.begin(), entry);
    request.index = 0;
  } else {
    request.index = int(std::distance(request.entries.begin(), at));
  }
  const bool pdf = isPdfName(entry.name);
  // The PDF path ends without a reload; only the gallery path lists the folder again.
  if (pdf) {
    co_await showWebDavPdfViewer(over.data(), std::move(request));
    co_return;
  }
  co_await showWebDavMediaViewer(over.data(), std::move(request));
  // The gallery may have deleted files.
  if (life.gone()) co_return;
  co_await load();
}

void WebDavBrowseModel::openInSystem(const QString& href) {
  const WebDavEntry* e = find(href);
  // Folders and unknown hrefs are passed over without a message.
  if (e && !e->isDir) launch(openRemoteFile(*e));
}

// Fetches one file into the browser's temporary folder and returns its local path. Failures are
// reported here, so a caller that gets no path must not report again. No path also comes back when
// the browser has gone.
QCoro::Task<std::optional<QString>> WebDavBrowseModel::downloadToTemp(WebDavEntry entry) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  // Without a private folder there is no place to put the file, and an href on another origin
  // would be asked with this connection's login. Both end in the ordinary failure message.
  if (tempFolder_.isEmpty() || !sameOrigin(entry.href, rootUrl())) {
    say("wcDownloadFailed");
    co_return std::nullopt;
  }
  setBusy(true);
  // Read now: after the wait the browser may be gone.
  const QString fallback = screen_.texts().wcDownloadFailed();
  std::optional<QString> file;
  QString failure;
  try {
    // Choosing the local name sits inside the try as well, so an exception from it is reported
    // like a failed download. freeLocalPath picks the path within the folder, which already holds
    // earlier downloads.
    const QString destination = freeLocalPath(tempFolder_, localNameFor(entry));
    file = co_await client->download(entry.href, destination);
  } catch (const std::exception& e) {
    failure = failureText(e, fallback);
  }
  // Leaves without setBusy(false), because the counter went away with the browser.
  if (life.gone()) co_return std::nullopt;
  setBusy(false);
  if (!file) screen_.say(failure);
  co_return file;
}

QCoro::Task<void> WebDavBrowseModel::openRemoteFile(WebDavEntry entry) {
  const LifeToken life = life_.token();
  // Media and PDF files open with the system's program too, until the
  // browser has viewers of its own.
  const std::optional<QString> file = co_await downloadToTemp(std::move(entry));
  if (!file || life.gone()) co_return;
  // The file stays in the temporary folder after this, since the other program may still be
  // reading it. It goes when the browser is destroyed.
  if (!deps_.opener || !deps_.opener->openPath(*file)) say("wcDownloadFailed");
}

QString WebDavBrowseModel::deleteQuestion(const QStringList& hrefs) const {
  const AppLocalizations& t = screen_.texts();
  // A single listed entry is asked about by name, with separate wording for folders and files.
  // Several entries, or one that is no longer listed, are asked about by number.
  if (hrefs.size() == 1) {
    const WebDavEntry* e = find(hrefs.front());
    if (e) return e->isDir ? t.fbDeleteFolderConfirm(e->name) : t.serversDeleteConfirm(e->name);
  }
  return t.fbDeleteSelectedConfirm(int(hrefs.size()));
}

void WebDavBrowseModel::deleteEntries(const QStringList& hrefs) { launch(deleteEntriesNow(hrefs)); }

// Deletes one after another and goes on after a failure, so one refused entry does not hold up the
// rest. However many fail, a single message follows, and the reload shows what is left.
QCoro::Task<void> WebDavBrowseModel::deleteEntriesNow(QStringList hrefs) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  if (hrefs.isEmpty()) co_return;
  const QString root = rootUrl();
  int failed = 0;
  for (const QString& href : hrefs) {
    // The connection's root is never deleted. The closing slash is added before comparing, so the
    // root is recognised with or without it.
    if (!sameOrigin(href, root) || withTrailingSlash(href) == root) {
      ++failed;
      continue;
    }
    try {
      co_await client->remove(href);
    } catch (const std::exception&) {
      ++failed;
    }
    if (life.gone()) co_return;
  }
  if (failed > 0) say("fbOpFailed");
  clearSelection();
  co_await load();
}

void WebDavBrowseModel::moveEntry(const QString& href, const QString& targetFolder) {
  launch(moveEntryNow(href, targetFolder));
}

QCoro::Task<void> WebDavBrowseModel::moveEntryNow(QString href, QString targetFolder) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  const WebDavEntry* found = find(href);
  if (!found || !sameOrigin(targetFolder, rootUrl())) co_return;
  // A copy, because found points into entries_, which a reload may replace during the wait.
  const WebDavEntry entry = *found;
  const QString target = withTrailingSlash(targetFolder);
  const QString source = entry.href;
  // A folder cannot go into itself or below itself. The closing slash on both sides matters:
  // "/a/b/" begins with "/a/" and is refused, while "/ab/" does not and is allowed.
  if (entry.isDir && target.startsWith(withTrailingSlash(source))) {
    say("fbMoveIntoItself");
    co_return;
  }
  const QString destination = childUrl(target, entry.name);
  // Dropping an entry on the folder it already lies in is no move. A folder's href may end in a
  // slash that the built destination lacks, so both forms are compared.
  if (destination == source || destination + QLatin1Char('/') == source) co_return;
  // Moves on the server without overwriting. The result is a catalogue key for the message, and
  // null means that the move was made.
  const char* failure = co_await moveOnServer(client, source, destination);
  if (life.gone()) co_return;
  if (failure != nullptr) {
    say(failure);
    co_return;
  }
  say("fbMoved");
  clearSelection();
  co_await load();
}

void WebDavBrowseModel::rename(const QString& href, const QString& typed) { launch(renameNow(href, typed)); }

QCoro::Task<void> WebDavBrowseModel::renameNow(QString href, QString typed) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  const WebDavEntry* found = find(href);
  const std::optional<QString> name = typedName(typed);
  // An unusable name or the unchanged one ends quietly, with no request sent.
  if (!found || !name || *name == found->name) co_return;
  const WebDavEntry entry = *found;
  QString destination = childUrl(parentFolder(entry.href), *name);
  // The new address of a folder ends in a slash, as that of a collection does.
  if (entry.isDir) destination += QLatin1Char('/');
  const char* failure = co_await moveOnServer(client, entry.href, destination);
  if (life.gone()) co_return;
  if (failure != nullptr) {
    say(failure);
    co_return;
  }
  clearSelection();
  co_await load();
}

QCoro::Task<RemoteSize> WebDavBrowseModel::computeRemoteSize(QString href) {
  const WebDavEntry* found = find(href);
  // An unknown href gives an empty result rather than an error.
  if (!found) co_return RemoteSize{};
  // The walk holds its own copies: it may outlive the browser's state.
  const RemoteSize size = co_await ql::computeRemoteSize(list_, *found);
  co_return size;
}

void WebDavBrowseModel::measure(const QString& href) {
  const WebDavEntry* found = find(href);
  if (!found) return;
  // Noted now, because by the time the walk ends the entry may have left the listing.
  const bool folder = found->isDir;
  // With this as the context object, the callback is not run once the browser has been destroyed.
  QCoro::connect(computeRemoteSize(href), this, [this, href, folder](const RemoteSize& size) {
    emit sizeReady(href, formatRemoteSize(size.bytes), size.files, folder);
  });
}

void WebDavBrowseModel::listPickerFolder(const QString& folderUrl) {
  // The lambda captures nothing and takes everything as parameters. Parameters are copied into the
  // coroutine's frame, while captures would end with the lambda object at the first wait. The
  // other run lambdas follow the same rule.
  auto run = [](WebDavBrowseModel* self, RemoteLister list, QString url, LifeToken life) -> QCoro::Task<void> {
    std::vector<WebDavEntry> listed;
    try {
      listed = co_await list(url);
    } catch (const std::exception&) {
      // A folder that cannot be listed sends no signal, so the picker gets no answer for it.
      co_return;
    }
    if (life.gone()) co_return;
    QVariantList folders;
    for (const WebDavEntry& e : listed) {
      if (e.isDir) {
        folders.push_back(QVariantMap{{QStringLiteral("name"), e.name}, {QStringLiteral("href"), e.href}});
      }
    }
    // The address goes back with the folders, so the picker can match the answer to the folder it
    // asked for. It carries the closing slash added below.
    emit self->pickerListed(url, folders);
  };
  launch(run(this, list_, withTrailingSlash(folderUrl), life_.token()));
}

// ---- Transfers ----

void WebDavBrowseModel::saveSelected(bool chooseFolder) {
  auto run = [](WebDavBrowseModel* self, bool choose, LifeToken life) -> QCoro::Task<void> {
    // Checked before the folder picker opens, so nobody is asked for a folder with nothing to
    // save. saveSelectedTo reads the selection again, so what counts is the selection after the
    // picker closes.
    if (self->selectedEntries().empty()) co_return;
    QString folder = self->downloadsDir_;
    if (choose) {
      if (!self->deps_.pickFolder) co_return;
      const std::optional<QString> picked = co_await self->deps_.pickFolder();
      if (life.gone() || !picked || picked->isEmpty()) co_return;
      folder = *picked;
    }
    co_await self->saveSelectedTo(folder);
  };
  launch(run(this, chooseFolder, life_.token()));
}

// Saves the selected entries one by one and returns the number saved, which can exceed the number
// selected, as a folder adds what saveEntryTo counts for it. The first failure stops the loop;
// what was saved before stays on disk and is still counted.
QCoro::Task<int> WebDavBrowseModel::saveSelectedTo(QString folder) {
  const LifeToken life = life_.token();
  const std::vector<WebDavEntry> chosen = selectedEntries();
  if (chosen.empty()) co_return 0;
  setBusy(true);
  // The walk's pieces are copies: the browser may go while it runs.
  const SharedDavClient client = client_;
  const RemoteLister list = list_;
  const QString fallback = screen_.texts().wcSaveFailed();
  int saved = 0;
  std::optional<QString> failure;
  // mkpath also succeeds when the folder already exists. If it fails, the loop below ends before
  // its first download.
  if (!QDir().mkpath(folder)) failure = fallback;
  for (const WebDavEntry& e : chosen) {
    if (failure) break;
    try {
      const int n = co_await saveEntryTo(client, list, e, folder);
      saved += n;
    } catch (const std::exception& ex) {
      failure = failureText(ex, fallback);
    }
    if (life.gone()) co_return saved;
  }
  setBusy(false);
  // After a failure the selection is kept, so the user can try again with the same entries.
  if (failure) {
    screen_.say(*failure);
    co_return saved;
  }
  clearSelection();
  say("wcSavedN", saved);
  co_return saved;
}

bool WebDavBrowseModel::selectionHasFiles() const {
  const std::vector<WebDavEntry> chosen = selectedEntries();
  return std::any_of(chosen.begin(), chosen.end(), [](const WebDavEntry& e) { return !e.isDir; });
}

// Downloads the entries into one folder and returns their paths only when all of them arrived. A
// failure is reported here and gives no list, though files already fetched stay on disk. Callers
// look after the busy count themselves.
QCoro::Task<std::optional<QStringList>> WebDavBrowseModel::downloadInto(std::vector<WebDavEntry> entries,
                                                                        QString folder) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  const QString fallback = screen_.texts().wcDownloadFailed();
  const QString root = rootUrl();
  QStringList files;
  // An empty text means that all is well so far. Both an unusable folder and a failed download
  // fill it, and that ends the loop.
  QString failure;
  if (folder.isEmpty()) failure = fallback;
  for (const WebDavEntry& e : entries) {
    if (!failure.isEmpty()) break;
    if (!sameOrigin(e.href, root)) {
      failure = fallback;
      break;
    }
    try {
      files << co_await client->download(e.href, QDir(folder).filePath(localNameFor(e)));
    } catch (const std::exception& ex) {
      failure = failureText(ex, fallback);
    }
    if (life.gone()) co_return std::nullopt;
  }
  if (!failure.isEmpty()) {
    screen_.say(failure);
    co_return std::nullopt;
  }
  co_return files;
}

void WebDavBrowseModel::shareSelected() { launch(shareSelectedNow()); }

// Shares only the files of the selection; folders are left out. They are downloaded first, because
// the desktop share takes local files, and nothing is shared unless every download succeeded.
QCoro::Task<void> WebDavBrowseModel::shareSelectedNow() {
  const LifeToken life = life_.token();
  std::vector<WebDavEntry> files;
  for (const WebDavEntry& e : selectedEntries())
    if (!e.isDir) files.push_back(e);
  if (files.empty()) co_return;
  setBusy(true);
  const std::optional<QStringList> downloaded = co_await downloadInto(std::move(files), shareFolder_);
  // No path can mean either a failure or a browser that has gone, so the token is checked before
  // the busy count is touched.
  if (life.gone()) co_return;
  setBusy(false);
  if (!downloaded) co_return;
  clearSelection();
  if (deps_.share)
    for (const QString& file : *downloaded) deps_.share->shareFile(file);
}

void WebDavBrowseModel::prepareDrag(const QString& href) {
  auto run = [](WebDavBrowseModel* self, QString href, LifeToken life) -> QCoro::Task<void> {
    // This pointer is used only before the wait below; the entry itself is copied into the list
    // handed to downloadInto.
    const WebDavEntry* entry = self->find(href);
    QString path;
    if (entry && !entry->isDir && !self->tempFolder_.isEmpty()) {
      // A folder of its own, so the receiver gets the entry's own name.
      QTemporaryDir holder(self->tempFolder_ + QStringLiteral("/drag-XXXXXX"));
      // The file must outlast this coroutine, as the drop happens later. The folder lies inside
      // tempFolder_ and goes with it.
      holder.setAutoRemove(false);
      std::vector<WebDavEntry> one{*entry};
      const QString folder = holder.isValid() ? holder.path() : QString();
      self->setBusy(true);
      const std::optional<QStringList> files = co_await self->downloadInto(std::move(one), folder);
      if (life.gone()) co_return;
      self->setBusy(false);
      if (files && !files->isEmpty()) path = files->front();
    }
    // The page gets an answer for folders and failed downloads too, then with an empty path, so it
    // is not left waiting.
    emit self->dragFileReady(href, path);
  };
  launch(run(this, href, life_.token()));
}

void WebDavBrowseModel::dropFiles(const QStringList& paths) { launch(dropFilesNow(paths)); }

QCoro::Task<void> WebDavBrowseModel::dropFilesNow(QStringList paths) {
  const LifeToken life = life_.token();
  const SharedDavClient client = client_;
  const UploadOutcome outcome = co_await uploadLocalPaths(client, currentUrl(), paths);
  if (life.gone()) co_return;
  // If at least one file or folder went up, the reload shows it and no message appears. The
  // failure is told only when nothing arrived: 2 files sent and 1 refused gives a reload, 0 sent
  // and 1 refused gives a message.
  const bool any = outcome.files + outcome.folders > 0;
  if (outcome.failure && !any) {
    // A failure may come without a text of its own; the general one then takes its place.
    screen_.say(outcome.failure->isEmpty() ? screen_.texts().wcSaveFailed() : *outcome.failure);
  }
  if (any) co_await load();
}

void WebDavBrowseModel::uploadFiles() { launch(uploadFilesNow()); }

QCoro::Task<void> WebDavBrowseModel::uploadFilesNow() {
  const LifeToken life = life_.token();
  const SharedDavClient client = client_;
  // The folder shown when the user asked: the picker may stay open while
  // the browser moves on.
  const QString folder = currentUrl();
  if (!deps_.pickFiles) co_return;
  // The picker may stay open for long, so the token is checked before anything else. An empty
  // choice means cancelled.
  const QStringList picked = co_await deps_.pickFiles();
  if (life.gone() || picked.isEmpty()) co_return;
  const UploadOutcome outcome = co_await uploadLocalPaths(client, folder, picked);
  if (life.gone()) co_return;
  if (outcome.failure) {
    screen_.say(outcome.failure->isEmpty() ? screen_.texts().wcSaveFailed() : *outcome.failure);
    co_return;
  }
  co_await load();
}

void WebDavBrowseModel::paste() { launch(pasteNow()); }

QCoro::Task<void> WebDavBrowseModel::pasteNow() {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  // Every entry goes where the paste was asked for, wherever the browser
  // is when it goes up.
  const QString folder = currentUrl();
  // The clipboard is read here, before the job is queued, so a later copy by the user does not
  // change what is pasted.
  const ClipboardContents contents = deps_.readClipboard ? deps_.readClipboard() : systemClipboardContents();
  const QString image = deps_.pasteImageFormat;
  const QString text = deps_.pasteTextFormat;
  // On the application's one paste queue: never beside another paste.
  auto job = [contents, image, text]() {
    return readClipboardEntries(contents, image, text, QDateTime::currentDateTime(), publicMhtMaker());
  };
  const std::vector<ClipboardEntry> read = co_await runClipboardPaste(std::move(job));
  if (life.gone()) co_return;
  if (read.empty()) {
    say("fbClipboardEmpty");
    co_return;
  }
  int count = 0;
  // Two kinds of entry come through: a file on disk, uploaded from where it lies, and bytes such
  // as a picture or text, which first become a temporary file. An entry that fails is passed over
  // and not counted, so 3 entries with 1 failure report 2.
  for (const ClipboardEntry& entry : read) {
    if (!entry.sourcePath.empty()) {
      const QString path = QString::fromStdString(entry.sourcePath);
      if (!QFileInfo::exists(path)) continue;
      const QStringList one_path{path};
      // Each path goes up on its own, so the count is one per entry, even for a folder with many
      // files.
      const UploadOutcome one = co_await uploadLocalPaths(client, folder, one_path);
      if (life.gone()) co_return;
      if (!one.failure) ++count;
      continue;
    }
    if (tempFolder_.isEmpty()) continue;
    QString file;
    try {
      // This name serves only the local copy. The upload below uses the entry's own file name, so
      // a change made here to avoid a clash does not reach the server.
      file = freeLocalPath(tempFolder_, localNameFor(WebDavEntry{entry.fileName, {}, false, {}, {}, {}}));
    } catch (const std::exception&) {
      continue;
    }
    QFile out(file);
    // A write cut short, for example by a full disk, skips the entry instead of uploading a part
    // of it.
    if (!out.open(QIODevice::WriteOnly) || out.write(entry.bytes) != entry.bytes.size()) continue;
    // Closing writes out buffered bytes; before that the upload could read an incomplete file.
    out.close();
    bool sent = true;
    try {
      co_await client->upload(childUrl(folder, entry.fileName), file);
    } catch (const std::exception&) {
      sent = false;
    }
    if (life.gone()) co_return;
    if (sent) {
      // A copy that was not sent stays until the temporary folder is removed.
      QFile::remove(file);
      ++count;
    }
  }
  if (count == 0) {
    say("wcSaveFailed");
    co_return;
  }
  co_await load();
  // The reload was a wait as well, so the token is checked once more before the message.
  if (life.gone()) co_return;
  say("fbPasted", count);
}

void WebDavBrowseModel::newFolder(const QString& typed) { launch(newFolderNow(typed)); }

QCoro::Task<void> WebDavBrowseModel::newFolderNow(QString typed) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  const std::optional<QString> name = typedName(typed);
  if (!name) co_return;
  const QString fallback = screen_.texts().wcSaveFailed();
  QString failure;
  try {
    // The folder is made under the location shown when the request starts. The slash at the end
    // marks the address as a collection.
    co_await client->mkcol(childUrl(currentUrl(), *name) + QLatin1Char('/'));
  } catch (const std::exception& e) {
    failure = failureText(e, fallback);
  }
  if (life.gone()) co_return;
  if (!failure.isEmpty()) screen_.say(failure);
  // Lists again after a failure too, so the rows show the server's present state.
  co_await load();
}

// Uploads local files in order and deletes each one only after the server has taken it. The first
// failure ends the loop, so that file and those after it stay on disk. With 3 files and a failure
// on the second, the first is uploaded and removed, the other two remain, and the folder is
// reloaded.
QCoro::Task<void> WebDavBrowseModel::uploadThenDelete(QString folder, QStringList files) {
  const LifeToken life = life_.token();
  // Held across the waits: the client must outlive its requests.
  const SharedDavClient client = client_;
  const QString fallback = screen_.texts().wcSaveFailed();
  int sent = 0;
  for (const QString& file : files) {
    QString failure;
    try {
      // The server name is the local file's name, so callers decide it when they create the file.
      co_await client->upload(childUrl(folder, lastPart(file)), file);
    } catch (const std::exception& e) {
      failure = failureText(e, fallback);
    }
    if (life.gone()) co_return;
    if (!failure.isEmpty()) {
      // Told only when nothing went up; otherwise the reload shows what arrived.
      if (sent == 0) screen_.say(failure);
      break;
    }
    QFile::remove(file);
    ++sent;
  }
  if (sent > 0) co_await load();
}

void WebDavBrowseModel::takePhotos() {
  // The captures go into the folder shown when the tool was opened.
  auto run = [](WebDavBrowseModel* self, QString folder, LifeToken life) -> QCoro::Task<void> {
    if (!self->deps_.takePhotos) co_return;
    // An empty list means that nothing was taken, and ends without a message.
    const QStringList shots = co_await self->deps_.takePhotos();
    if (life.gone() || shots.isEmpty()) co_return;
    co_await self->uploadThenDelete(folder, shots);
  };
  launch(run(this, currentUrl(), life_.token()));
}

void WebDavBrowseModel::recordVoice() {
  auto run = [](WebDavBrowseModel* self, QString folder, LifeToken life) -> QCoro::Task<void> {
    if (!self->deps_.recordVoice) co_return;
    const std::optional<QString> file = co_await self->deps_.recordVoice();
    // The recorder may name a file that was never written, so its existence is checked before the
    // upload.
    if (life.gone() || !file || !QFileInfo::exists(*file)) co_return;
    const QStringList files{*file};
    co_await self->uploadThenDelete(folder, files);
  };
  // currentUrl() is read here, before the recorder opens, so the recording lands in this folder
  // even if the user browses on. Links and notes below do the same.
  launch(run(this, currentUrl(), life_.token()));
}

void WebDavBrowseModel::createUrlLink() {
  auto run = [](WebDavBrowseModel* self, QString folder, LifeToken life) -> QCoro::Task<void> {
    if (!self->deps_.promptWebUrl) co_return;
    const std::optional<QString> url = co_await self->deps_.promptWebUrl();
    if (life.gone() || !url) co_return;
    // Both the file's name and its content are made from the address typed; putNewFile then treats
    // it like any other new file.
    co_await self->putNewFile(folder, urlShortcutName(*url), urlShortcutContent(*url).toUtf8());
  };
  launch(run(this, currentUrl(), life_.token()));
}

void WebDavBrowseModel::createTextNote() {
  auto run = [](WebDavBrowseModel* self, QString folder, LifeToken life) -> QCoro::Task<void> {
    if (!self->deps_.composeTextNote) co_return;
    const std::optional<TextNote> note = co_await self->deps_.composeTextNote();
    // No note means that the editor was left without saving.
    if (life.gone() || !note) co_return;
    co_await self->putNewFile(folder, QString::fromStdString(note->fileName), QByteArray::fromStdString(note->text));
  };
  launch(run(this, currentUrl(), life_.token()));
}

// Writes the content to a temporary file and sends it through uploadThenDelete, which names the
// upload after that file. The temporary folder lives in this coroutine's frame, so it lasts
// through the awaited upload and is removed afterwards, whether the upload worked or not.
QCoro::Task<void> WebDavBrowseModel::putNewFile(QString folder, QString name, QByteArray content) {
  if (tempFolder_.isEmpty()) co_return;
  // The editor's or the address's name passes the same rule as a server's.
  const QString local = localNameFor(WebDavEntry{name, {}, false, {}, {}, {}});
  // A folder of its own, so the file keeps its name.
  QTemporaryDir holder(tempFolder_ + QStringLiteral("/new-XXXXXX"));
  QFile out(QDir(holder.path()).filePath(local));
  // One message covers a missing folder, a file that cannot be opened and a short write; nothing
  // is uploaded then.
  if (!holder.isValid() || !out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
    screen_.say(screen_.texts().wcSaveFailed());
    co_return;
  }
  // Closed before the upload reads it, so that all bytes are on disk.
  out.close();
  const QStringList files{out.fileName()};
  co_await uploadThenDelete(folder, files);
}

}  // namespace ql
