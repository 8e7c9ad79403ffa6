#pragma once

// The remote folder browser of one saved WebDAV connection
// (WebDavBrowseScreen.qml, a full-window popup over the client screen): the
// folder stack and its listing, the selection (the kit's SelectionMachine),
// opening, deleting, moving, renaming and measuring entries, saving them to
// a local folder, and putting files into the shown folder by picker, paste,
// drop and the capture tools.
//
// Every address it requests is checked against the connection's origin, so
// the credentials never go to another host whatever a server lists. Local
// names come only through `localNameFor` and free paths, so a download
// never leaves its destination and never replaces a local file.

#include "app/core/capture/clipboard_to_file.h"
#include "app/core/state/lifetime.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "app/features/webdav_client/webdav_browse_ops.h"
#include "app/ui/file_picker/file_picker.h"
#include "app/ui/kit/screen_channel.h"
#include "app/ui/kit/selection_machine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ql {

class ShareSheet;
class SystemOpener;
struct WebDavConnection;

// The popup that shows the model ("qrc:/Quillon/WebDavClient/WebDavBrowseScreen.qml").
QUrl webDavBrowseScreenUrl();

// What the browser is built over; tests hand in doubles, empty tools give
// nothing.
struct WebDavBrowseDeps {
  // Opens downloaded files with the system's program (required to open).
  std::shared_ptr<SystemOpener> opener;
  // Hands shared files onward; null: the file manager over `opener`.
  std::shared_ptr<ShareSheet> share;
  FilesPicker pickFiles;
  // The "other folder" of saving.
  FolderPicker pickFolder;
  // The clipboard's contents; empty: the system's.
  std::function<ClipboardContents()> readClipboard;
  QString pasteImageFormat = QStringLiteral("jpg");
  QString pasteTextFormat = QStringLiteral("txt");
  // The capture tools: photos and a voice recording in a temporary file
  // (uploaded, then deleted), a web address for a shortcut file.
  std::function<QCoro::Task<QStringList>()> takePhotos;
  std::function<QCoro::Task<std::optional<QString>>()> recordVoice;
  std::function<QCoro::Task<std::optional<QString>>()> promptWebUrl;
  // The text-note editor: the note's file name and text, or none.
  std::function<QCoro::Task<std::optional<TextNote>>()> composeTextNote;
  // Where saving goes by default; empty: the system's Downloads folder.
  QString downloadsDir;
  // Under which the private "webdav_dl" folder is made; empty: the user's
  // runtime folder, else the cache folder.
  QString privateBase;
  WebDavDavClient::Options clientOptions;
};

class WebDavBrowseModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the WebDAV client screen")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString rootUrl READ rootUrl CONSTANT)
  Q_PROPERTY(QString currentUrl READ currentUrl NOTIFY locationChanged)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY locationChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY loadingChanged)
  // One map per row: index, name, href, isDir, icon, sizeText, dateText
  // (the selection is selectedHrefs: a change of it keeps the rows).
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
  Q_PROPERTY(QStringList selectedHrefs READ selectedHrefs NOTIFY selectionChanged)
  Q_PROPERTY(QRectF bandRect READ bandRect NOTIFY selectionChanged)
  // Some selected entry is a file (what sharing takes).
  Q_PROPERTY(bool selectionHasFiles READ selectionHasFiles NOTIFY selectionChanged)
  Q_PROPERTY(QString downloadsDir READ downloadsDir CONSTANT)
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
 public:
  WebDavBrowseModel(const WebDavConnection& connection, WebDavBrowseDeps deps, QObject* parent = nullptr);
  ~WebDavBrowseModel() override;

  QString title() const { return title_; }
  QString rootUrl() const { return stack_.front(); }
  QString currentUrl() const { return stack_.back(); }
  bool atRoot() const { return stack_.size() < 2; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_ > 0; }
  QString errorText() const { return errorText_; }
  QVariantList entries() const;
  const std::vector<WebDavEntry>& listing() const { return entries_; }
  bool selectionMode() const { return selection_.selectionMode(); }
  int selectedCount() const { return int(selection_.selected().size()); }
  QStringList selectedHrefs() const { return selection_.selected(); }
  QRectF bandRect() const { return selection_.bandRect(); }
  bool selectionHasFiles() const;
  QString downloadsDir() const { return downloadsDir_; }
  ScreenChannel* screen() { return &screen_; }

  // The shown folder's files, in listing order (what a gallery pages
  // through), and the browser's private folder for temporary downloads
  // (removed when the browser goes; empty when none could be made).
  std::vector<WebDavEntry> fileEntries() const;
  QString privateDownloadFolder() const { return tempFolder_; }

  // ---- Folders ----
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openDir(const QString& href);
  Q_INVOKABLE bool goUp();
  // True when Back was used here (selection cleared, one folder up); false
  // when the screen should close.
  Q_INVOKABLE bool onBack();
  // Completes when the current folder's listing has been shown.
  QCoro::Task<void> load();

  // ---- Selection ----
  Q_INVOKABLE void entryTap(const QString& href, int modifiers);
  Q_INVOKABLE void startSelection(const QString& href);
  Q_INVOKABLE void toggleSelected(const QString& href);
  Q_INVOKABLE void clearSelection();
  Q_INVOKABLE void setTileRect(int index, const QRectF& rect);
  Q_INVOKABLE void removeTile(int index);
  Q_INVOKABLE bool bandStart(const QPointF& p, bool mouse);
  Q_INVOKABLE void bandUpdate(const QPointF& p);
  Q_INVOKABLE void bandEnd();
  // Key-down only; false when the key is passed on. Delete and F8 ask the
  // page through `deleteSelectedRequested` (it confirms).
  Q_INVOKABLE bool listKey(int key, int modifiers, bool autoRepeat);

  // ---- Entry actions (the page asks the questions first) ----
  // The item the viewers open over (the screen's content).
  Q_INVOKABLE void attach(QQuickItem* page) { page_ = page; }
  Q_INVOKABLE void openEntry(const QString& href);
  Q_INVOKABLE void openInSystem(const QString& href);
  Q_INVOKABLE QString deleteQuestion(const QStringList& hrefs) const;
  Q_INVOKABLE void deleteEntries(const QStringList& hrefs);
  Q_INVOKABLE void moveEntry(const QString& href, const QString& targetFolder);
  Q_INVOKABLE void rename(const QString& href, const QString& typed);
  // Answers through `sizeReady`.
  Q_INVOKABLE void measure(const QString& href);
  // The target picker's listing: the folders of `folderUrl`, answered
  // through `pickerListed` (nothing for a failed listing).
  Q_INVOKABLE void listPickerFolder(const QString& folderUrl);

  // ---- Transfers ----
  // The selection into the Downloads folder, or a folder the user picks.
  Q_INVOKABLE void saveSelected(bool chooseFolder);
  // The selected files (folders left out), downloaded, to the share sheet.
  Q_INVOKABLE void shareSelected();
  // A file row's drag out: downloads the file and answers `dragFileReady`
  // with its local path under the entry's name, or an empty path.
  Q_INVOKABLE void prepareDrag(const QString& href);
  Q_INVOKABLE void uploadFiles();
  Q_INVOKABLE void dropFiles(const QStringList& paths);
  Q_INVOKABLE void paste();
  Q_INVOKABLE void newFolder(const QString& typed);
  Q_INVOKABLE void takePhotos();
  Q_INVOKABLE void recordVoice();
  Q_INVOKABLE void createUrlLink();
  Q_INVOKABLE void createTextNote();

  // The awaited forms of the actions above (tests and the page's callers).
  QCoro::Task<void> deleteEntriesNow(QStringList hrefs);
  QCoro::Task<void> moveEntryNow(QString href, QString targetFolder);
  QCoro::Task<void> renameNow(QString href, QString typed);
  QCoro::Task<RemoteSize> computeRemoteSize(QString href);
  QCoro::Task<int> saveSelectedTo(QString folder);
  QCoro::Task<void> shareSelectedNow();
  QCoro::Task<void> dropFilesNow(QStringList paths);
  QCoro::Task<void> pasteNow();
  QCoro::Task<void> newFolderNow(QString typed);
  // Downloads a file into the private folder (under a free name) and hands
  // it to the system's program. The one place that decides how a remote
  // file is shown.
  QCoro::Task<void> openRemoteFile(WebDavEntry entry);
  // The file's download into the private folder; none on failure (shown).
  QCoro::Task<std::optional<QString>> downloadToTemp(WebDavEntry entry);

 signals:
  void locationChanged();
  void loadingChanged();
  void busyChanged();
  void entriesChanged();
  void selectionChanged();
  void deleteSelectedRequested();
  void sizeReady(const QString& href, const QString& sizeText, qint64 files, bool folder);
  void pickerListed(const QString& folderUrl, const QVariantList& folders);
  void loaded();
  void dragFileReady(const QString& href, const QString& path);

 private:
  const WebDavEntry* find(const QString& href) const;
  std::vector<WebDavEntry> selectedEntries() const;
  void launch(QCoro::Task<void> task);
  void say(const char* key, const QVariant& argument = {}) { screen_.sayKey(QString::fromLatin1(key), argument); }
  void setBusy(bool on);
  void emitSelection();
  // Uploads into `folder` (the one shown when the user asked), removing
  // each local file once it is up; stops at the first failure.
  QCoro::Task<void> uploadThenDelete(QString folder, QStringList files);
  QCoro::Task<void> uploadFilesNow();
  // Writes `content` under the name `name` asks for into a folder of its
  // own in the private folder, uploads it into `folder` and removes it.
  QCoro::Task<void> putNewFile(QString folder, QString name, QByteArray content);
  QCoro::Task<void> showInViewer(WebDavEntry entry);
  // GETs each entry into `folder` under its safe name (replacing an older
  // copy there); none at the first failure, which is shown.
  QCoro::Task<std::optional<QStringList>> downloadInto(std::vector<WebDavEntry> entries, QString folder);

  WebDavBrowseDeps deps_;
  QString title_;
  QString downloadsDir_;
  QString tempFolder_;
  // Shared files: kept after the browser closes, for the receiving program.
  QString shareFolder_;
  SharedDavClient client_;
  QPointer<QQuickItem> page_;
  RemoteLister list_;
  std::vector<QString> stack_;
  std::vector<WebDavEntry> entries_;
  SelectionMachine selection_{[this](int index) {
    return index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)].href : QString();
  }};
  bool loading_ = false;
  QString errorText_;
  int busy_ = 0;
  std::uint64_t loads_ = 0;
  ScreenChannel screen_{this};
  Lifetime life_;
};

}  // namespace ql
