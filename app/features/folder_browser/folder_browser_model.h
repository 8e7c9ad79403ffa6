#pragma once

#include "app/core/state/observable.h"
#include "app/core/state/timer_source.h"
#include "app/features/file_server/folder_share_models.h"
#include "app/features/file_server/remote_access_block_model.h"
#include "app/features/folder_browser/folder_capture_sheet.h"
#include "app/features/folder_browser/folder_listing.h"
#include "app/ui/kit/screen_channel.h"
#include "app/ui/kit/selection_machine.h"

#include <QAbstractItemModel>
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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace ql {

class ErrorNotes;
class ProcessStarter;
class ShareSheet;
class SystemOpener;
class FileServerControl;
class FileServerControllers;
class FolderWatcher;
class FolderEntriesModel;

// The page that shows the model ("qrc:/Quillon/FolderBrowser/FolderBrowserPage.qml").
QUrl folderBrowserPageUrl();

// What the browser is built over. Tests hand in doubles; the empty seams
// have product defaults.
struct FolderBrowserDeps {
  // The active slot's controller and state (required).
  FileServerControllers* servers = nullptr;
  // "fb_show_hidden" and the shell's reset tick (required).
  Observable<bool>* showHidden = nullptr;
  Observable<int>* resetTick = nullptr;
  // "fb_grid_view" and its store (not awaited); may be null and empty.
  Observable<bool>* gridView = nullptr;
  std::function<void(bool grid)> setGridView;
  // The shell's back handler (its AppBackHandlerSlot's), which Back asks
  // first; may be null.
  std::function<bool()>* back = nullptr;
  // A sync pass of the active account, not awaited; may be empty.
  std::function<void(bool force)> kickAccountSync;
  // Qt timers when null.
  TimerSource* timers = nullptr;
  // The error log when null.
  ErrorNotes* notes = nullptr;
  // Reads a folder and its signature; empty: on a worker thread.
  std::function<QCoro::Task<FolderListing>(std::string folder, bool showHidden)> list;
  std::function<QCoro::Task<std::string>(std::string folder, bool showHidden)> signature;
  // A watcher of one folder's direct children; empty: the system's.
  std::function<std::unique_ptr<FolderWatcher>()> makeWatcher;
  // Opening with the system's program and handing files onward; null: the
  // desktop's (xdg-open, the file manager).
  SystemOpener* opener = nullptr;
  ShareSheet* share = nullptr;
  // The desktop folder for shortcuts; empty: the system's.
  std::function<QString()> desktopDir;
  // The add sheet's tools; those left empty give nothing.
  FolderCaptureTools capture;
  // The access panel and trash tile of the root and the trash, taken over
  // as a child; may be null (nothing is shown).
  RemoteAccessBlockModel* accessBlock = nullptr;
  // The root's share links panel and every folder's share sheet, taken over
  // as a child; may be null (no links are shown or opened). When given, it
  // also answers whether a folder has a link, unless `isDirShared` is set.
  FolderShareLinksModel* shareLinks = nullptr;
  // Whether a folder has a share link; empty: none has.
  std::function<bool(const QString& path)> isDirShared;
};

// The folder browser's state over the active account's shared folder: the
// folder shown and its listing (trash last, folders first, then names),
// kept current by a change watch with a 400 ms debounce and a 3-second
// poll of a size-and-time signature; moves between folders and Back; the
// file operations of the screen, which never replace an existing entry.
//
// Reloads are numbered: a listing whose reload was overtaken by a newer one
// is dropped, so an older folder never replaces the one asked for last.
// Results of user actions go out through `screen` (the page's snack bar).
class FolderBrowserModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the folder browser screen")
  Q_PROPERTY(QString rootPath READ rootPath NOTIFY locationChanged)
  Q_PROPERTY(QString currentDir READ currentDir NOTIFY locationChanged)
  Q_PROPERTY(QString title READ title NOTIFY locationChanged)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY locationChanged)
  Q_PROPERTY(bool inTrash READ inTrash NOTIFY locationChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(QStringList selectedPaths READ selectedPaths NOTIFY selectionChanged)
  Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
  Q_PROPERTY(QRectF bandRect READ bandRect NOTIFY selectionChanged)
  Q_PROPERTY(bool showHidden READ showHiddenNow NOTIFY showHiddenChanged)
  Q_PROPERTY(bool gridView READ gridView WRITE setGridView NOTIFY gridViewChanged)
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(ql::FolderCaptureSheet* captureSheet READ captureSheet CONSTANT)
  // The listing the grid and the rows draw (roles: path, name, folder,
  // sizeText, mtimeMs, itemCount, selected, kind, icon, thumbUrl, shared).
  Q_PROPERTY(QAbstractItemModel* listing READ listing CONSTANT)
  Q_PROPERTY(ql::RemoteAccessBlockModel* accessBlock READ accessBlock CONSTANT)
  Q_PROPERTY(ql::FolderShareLinksModel* shareLinks READ shareLinks CONSTANT)
  // Changes whenever the built tiles have to report their places anew.
  Q_PROPERTY(int tileGeneration READ tileGeneration NOTIFY tileGenerationChanged)

 public:
  FolderBrowserModel(FolderBrowserDeps deps, QObject* parent = nullptr);
  ~FolderBrowserModel() override;

  QString rootPath() const { return QString::fromStdString(rootPath_); }
  QString currentDir() const { return QString::fromStdString(currentDir_); }
  QString title() const;
  bool atRoot() const;
  bool inTrash() const;
  bool loading() const { return loading_; }
  QVariantList entries() const;
  const std::vector<FolderEntry>& entryList() const { return entries_; }
  QStringList selectedPaths() const { return selection_.selected(); }
  bool selectionMode() const { return selection_.selectionMode(); }
  QRectF bandRect() const { return selection_.bandRect(); }
  bool showHiddenNow() const;
  // Tiles (true) or rows, as stored.
  bool gridView() const { return deps_.gridView == nullptr || deps_.gridView->get(); }
  void setGridView(bool grid);
  // How many listings were applied (the tests wait on it).
  int appliedReloads() const { return applied_; }
  ScreenChannel* screen() { return &screen_; }
  // The add sheet's actions, into the folder shown.
  FolderCaptureSheet* captureSheet() const { return captureSheet_; }
  QAbstractItemModel* listing() const;
  RemoteAccessBlockModel* accessBlock() const { return deps_.accessBlock; }
  FolderShareLinksModel* shareLinks() const { return deps_.shareLinks; }
  int tileGeneration() const { return tileGeneration_; }
  // Flips tiles and rows; the choice is stored without waiting.
  Q_INVOKABLE void toggleView() { setGridView(!gridView()); }

  // Takes the root (making a default one when the slot has none), then
  // reads it. The screen calls it once it is shown.
  Q_INVOKABLE void start();
  // The page the share sheet opens over (from the panel or an entry's menu).
  Q_INVOKABLE void attachPage(QQuickItem* page);
  // Reads the folder again; completes when the new listing is shown (or a
  // newer reload overtook it).
  QCoro::Task<void> reload(bool silent = false, bool syncForce = false);
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openDir(const QString& path);
  Q_INVOKABLE void goUp();
  // Back: ends a selection, else goes up; false at the root (not handled).
  Q_INVOKABLE bool onBack();
  // The watch's entry: restarts the debounce.
  void noteFolderChanged();

  // ---- Selection ----
  // Outside selection mode this starts one with `path`.
  Q_INVOKABLE void toggleSelected(const QString& path);
  Q_INVOKABLE void clearSelection();
  // A click on an entry: toggles it in selection mode, else opens it (in
  // the system's program with Ctrl or Meta).
  Q_INVOKABLE void entryTap(QQuickItem* page, const QString& path, int modifiers);
  // Where the built tiles lie, in the coordinates the gestures report.
  // A tile built for an older listing or view (`generation`) is ignored.
  Q_INVOKABLE void setTileRect(int generation, int index, const QRectF& rect);
  Q_INVOKABLE void removeTile(int generation, int index);
  // The first built tile holding `p`, or -1.
  Q_INVOKABLE int hitTestIndex(const QPointF& p) const { return selection_.hitTestIndex(p); }
  Q_INVOKABLE void longPressStart(const QPointF& p);
  Q_INVOKABLE void longPressMove(const QPointF& p);
  // Emits `selectionMenuRequested` when the press was the menu's.
  Q_INVOKABLE void longPressEnd();
  Q_INVOKABLE bool bandStart(const QPointF& p, bool mouse);
  Q_INVOKABLE void bandUpdate(const QPointF& p);
  Q_INVOKABLE void bandEnd();
  // A key press on the listing; false when it is not the listing's (passed
  // on). Delete and F8 ask through `deleteSelectedRequested`, since the
  // page confirms first.
  Q_INVOKABLE bool listKey(int key, int modifiers, bool autoRepeat);
  // The selection's actions as {textKey, value} maps, in menu order.
  Q_INVOKABLE QVariantList selectedActionItems() const;
  // An entry's menu as {textKey, value} maps, in menu order.
  Q_INVOKABLE QVariantList entryMenuItems(const QString& path) const;
  // The menu of the listing's empty space: paste and new folder; nothing
  // inside the trash or without a root.
  Q_INVOKABLE QVariantList emptyAreaMenuItems() const;
  // A chosen value of an entry's menu that needs no question first
  // ("sysopen", "copy", "restore", "share", "unshare"); false for the
  // others, which the page asks about before it acts.
  Q_INVOKABLE bool entryMenuChosen(const QString& path, const QString& value);
  // A chosen value of the selection's menu that needs no question first
  // ("share", "rename" and "link" end the selection and ask the page).
  Q_INVOKABLE bool selectedActionChosen(const QString& value);
  // Where an arrow key moves the current entry (-1: not a move key).
  Q_INVOKABLE int movedCurrent(int current, int key, int columns) const;
  Q_INVOKABLE bool isDirShared(const QString& path) const;

  // ---- Names, copies and moves ----
  // Awaitable forms for the tests; the invokables start them unawaited.
  QCoro::Task<void> makeFolderNamed(QString typed);
  QCoro::Task<void> renameTo(QString path, QString typed);
  QCoro::Task<void> moveTo(QString path, QString destination);
  QCoro::Task<void> transferSelectedTo(QString destination, bool move);
  QCoro::Task<void> addFiles(QStringList paths);
  QCoro::Task<void> pasteNow();
  Q_INVOKABLE void newFolder(const QString& typed);
  Q_INVOKABLE void rename(const QString& path, const QString& typed);
  Q_INVOKABLE void moveEntry(const QString& path, const QString& destination);
  Q_INVOKABLE void transferSelected(const QString& destination, bool move);
  Q_INVOKABLE void dropFiles(const QStringList& paths);
  Q_INVOKABLE void paste();
  Q_INVOKABLE void copyToClipboard(const QStringList& paths);

  // ---- Trash, deletion, sizes ----
  QCoro::Task<bool> trashAndMark(QString path);
  QCoro::Task<void> deletePaths(QStringList paths);
  QCoro::Task<void> deleteForeverPaths(QStringList paths);
  QCoro::Task<void> restorePaths(QStringList paths);
  QCoro::Task<bool> deleteFromViewer(QString path);
  Q_INVOKABLE void deleteEntries(const QStringList& paths);
  Q_INVOKABLE void deleteForever(const QStringList& paths);
  Q_INVOKABLE void restore(const QStringList& paths);
  // Answers through `sizeReady` (worked out away from the event loop).
  Q_INVOKABLE void measure(const QString& path);
  Q_INVOKABLE static QString formatBytes(qint64 bytes);

  // ---- System actions ----
  // A file with its program, a folder in the file manager.
  Q_INVOKABLE void openInSystem(const QString& path);
  Q_INVOKABLE void openCurrentDirInSystem();
  // A link to the folder shown on the desktop, with the application's icon.
  Q_INVOKABLE void createDesktopShortcut();
  // The selected files (folders and missing paths left out) to the share
  // facility.
  Q_INVOKABLE void shareSelected();

  // ---- Opening ----
  // A folder opens in place; a file in the file viewer over `page`, paging
  // through the folder's files.
  Q_INVOKABLE void openEntry(QQuickItem* page, const QString& path);
  // The folder's files in display order (what the viewer pages through).
  QStringList filePaths() const;

 signals:
  void locationChanged();
  void loadingChanged();
  void entriesChanged();
  void selectionChanged();
  void selectionMenuRequested(const QPointF& point);
  void deleteSelectedRequested();
  void showHiddenChanged();
  void gridViewChanged();
  void sizeReady(const QString& path, const QString& sizeText, qint64 files, bool folder);
  void tileGenerationChanged();
  // The share-link sheet of a folder, and ending its link: the screen that
  // holds the share links answers them.
  void shareSheetRequested(const QString& path);
  void stopSharingRequested(const QString& path);
  // A single entry to be renamed (asked for from the selection's menu).
  void renameRequested(const QString& path, const QString& name);

 private:
  QCoro::Task<void> init();
  QCoro::Task<void> onSlotChanged();
  // The active slot's root as the listing, made first when it has none.
  QCoro::Task<void> showActiveRoot();
  QCoro::Task<void> poll(std::string folder);
  QCoro::Task<void> startPolling(std::string folder);
  FileServerControl& control() const;
  void setLocation(std::string dir);
  void watchDir();
  void stopWatching();
  void schedulePoll();
  void note(const std::string& text);
  void say(const char* key, const QVariant& argument = {}) { screen_.sayKey(QString::fromLatin1(key), argument); }
  void launch(QCoro::Task<void> task);
  void emitSelection();
  void noteAccountSyncTick();
  void newTileGeneration();
  const FolderEntry* entryAt(const QString& path) const;

  FolderBrowserDeps deps_;
  std::unique_ptr<ProcessStarter> ownProcesses_;
  std::unique_ptr<SystemOpener> ownOpener_;
  std::unique_ptr<ShareSheet> ownShare_;
  std::string rootPath_;
  std::string currentDir_;
  std::string seenSlotId_;
  std::vector<FolderEntry> entries_;
  SelectionMachine selection_{[this](int index) {
    return index >= 0 && index < int(entries_.size()) ? QString::fromStdString(entries_[size_t(index)].path)
                                                      : QString();
  }};
  bool loading_ = true;
  int applied_ = 0;
  std::uint64_t generation_ = 0;

  std::string watchedDir_;
  std::string lastDirSig_;
  bool pollInFlight_ = false;
  std::unique_ptr<FolderWatcher> watcher_;
  QSocketNotifier* watchNotifier_ = nullptr;
  std::unique_ptr<OneShotTimer> debounce_;
  std::unique_ptr<OneShotTimer> pollTimer_;
  std::unique_ptr<OneShotTimer> syncTimer_;
  std::vector<Subscription> subs_;
  ScreenChannel screen_{this};
  FolderCaptureSheet* captureSheet_ = nullptr;
  FolderEntriesModel* listing_ = nullptr;
  int tileGeneration_ = 0;
};

}  // namespace ql
