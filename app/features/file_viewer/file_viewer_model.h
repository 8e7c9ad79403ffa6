#pragma once

#include "app/features/file_viewer/file_opener.h"
#include "app/ui/kit/viewer_pager_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

class QQuickItem;

namespace ql {

class ShareSheet;
class SystemOpener;

struct FileViewerOptions {
  // Full paths in the folder browser's order, and the page shown first
  // (clamped into the list).
  QStringList files;
  int initialIndex = 0;
  // Deletes a file (to the trash, or for good inside it); true when it is
  // gone. A failure that throws counts as false.
  std::function<QCoro::Task<bool>(QString)> onDelete;
  // The stored fit mode's name and its store (not awaited).
  std::function<std::string()> storedFit;
  std::function<void(std::string)> storeFit;
  // "Open" and "Share"; none: those do nothing.
  SystemOpener* opener = nullptr;
  ShareSheet* share = nullptr;
  // What the text pages open links with (LinkOpener); may be null.
  QObject* linkOpener = nullptr;
};

// The file viewer's view-model: the pager over the files, each file's page
// kind, the fit mode the picture pages share (a stored name it does not
// know reads as "fit"), and the actions of its bar and pages: share, open
// with the system, delete after the pager's question. FileViewer.qml
// shows it.
class FileViewerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by showFileViewer")
  Q_PROPERTY(ql::ViewerPagerModel* pager READ pager CONSTANT)
  Q_PROPERTY(QString fit READ fit NOTIFY fitChanged)
  Q_PROPERTY(QObject* linkOpener READ linkOpener CONSTANT)
  // What the archive listing opens a taken-out entry with: the options' opener.
  Q_PROPERTY(ql::FileOpener* fileOpener READ fileOpener CONSTANT)
  Q_PROPERTY(bool pagingLocked READ pagingLocked WRITE setPagingLocked NOTIFY pagingLockedChanged)

 public:
  explicit FileViewerModel(FileViewerOptions options, QObject* parent = nullptr);

  ViewerPagerModel* pager() { return &pager_; }
  QString fit() const { return fit_; }
  QObject* linkOpener() const { return options_.linkOpener; }
  FileOpener* fileOpener() { return &fileOpener_; }
  bool pagingLocked() const { return pagingLocked_; }
  void setPagingLocked(bool locked);

  Q_INVOKABLE QString kindOf(const QString& path) const;
  Q_INVOKABLE QUrl fileUrl(const QString& path) const { return QUrl::fromLocalFile(path); }
  // Whether a page component of this module is there (a player or the
  // archive listing built apart); without it the page offers "Open".
  Q_INVOKABLE bool componentAvailable(const QUrl& url) const;
  // A fit button: shown at once, stored without waiting.
  Q_INVOKABLE void setFit(const QString& mode);
  Q_INVOKABLE void open(const QString& path);
  Q_INVOKABLE void share(const QString& path);
  // After the pager's question was answered yes: awaits the deletion, then
  // drops the file, or closes the viewer when it was the last one.
  Q_INVOKABLE void deleteFile(const QString& path);

 signals:
  void fitChanged();
  void pagingLockedChanged();
  void closeRequested();

 private:
  FileViewerOptions options_;
  ViewerPagerModel pager_;
  FileOpener fileOpener_;
  QString fit_;
  bool pagingLocked_ = false;
};

// Shows the viewer over `page`'s window (a full-window popup) and completes
// when it closes. Nothing when `page` is null.
QCoro::Task<void> showFileViewer(QQuickItem* page, FileViewerOptions options);

}  // namespace ql
