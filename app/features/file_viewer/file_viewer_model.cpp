/*
 * Holds the viewer's state and carries out what its pages ask for. showFileViewer builds a model
 * from the options, hands it to the QML popup and waits there until the popup closes. Actions
 * whose option was not given do nothing. Deleting runs as a coroutine, and its result either
 * shortens the pager's list or asks for the viewer to close.
 */
#include "app/features/file_viewer/file_viewer_model.h"

#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"
#include "app/features/file_viewer/file_viewer_kind.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/zoom_geometry.h"

#include <QCoro/QCoroCore>
#include <QFile>
#include <QQuickItem>

#include <exception>
#include <memory>

namespace ql {
namespace {

// Goes from name to mode and back, so what comes out is a known mode's name even when the stored
// or given one is not.
QString fitWord(std::string_view name) {
  const std::string_view mode = photoFitName(photoFitFromName(name));
  return QString::fromUtf8(mode.data(), qsizetype(mode.size()));
}

// A deletion that throws reads as one that did not happen.
QCoro::Task<bool> guardedDelete(std::function<QCoro::Task<bool>(QString)> onDelete, QString path) {
  try {
    // The co_await has to stay inside the try: returning the task itself would let its exception
    // pass this handler. Both arguments are taken by value because they must live on while the
    // coroutine is suspended.
    co_return co_await onDelete(std::move(path));
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace

// The later members read options_, not the moved-from parameter. This relies on options_ being
// declared first in the class, since members are initialised in that order.
FileViewerModel::FileViewerModel(FileViewerOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pager_(options_.files, options_.initialIndex, this),
      fileOpener_(options_.opener ? systemFileOpener(*options_.opener) : FileOpener::OpenFn{}, this),
      fit_(fitWord(options_.storedFit ? options_.storedFit() : std::string())) {}

void FileViewerModel::setPagingLocked(bool locked) {
  if (locked == pagingLocked_) return;
  pagingLocked_ = locked;
  emit pagingLockedChanged();
}

QString FileViewerModel::kindOf(const QString& path) const {
  return fileViewerPageKindName(fileViewerPageKind(viewerFileName(path)));
}

bool FileViewerModel::componentAvailable(const QUrl& url) const {
  // QFile knows resources by a leading colon: "qrc:/x/A.qml" is looked up as ":/x/A.qml".
  if (url.scheme() == QLatin1String("qrc")) return QFile::exists(QLatin1Char(':') + url.path());
  return url.isLocalFile() && QFile::exists(url.toLocalFile());
}

void FileViewerModel::setFit(const QString& mode) {
  const QString word = fitWord(mode.toStdString());
  if (word != fit_) {
    fit_ = word;
    emit fitChanged();
  }
  // Stored even when the mode is unchanged; only the signal depends on a change.
  if (options_.storeFit) options_.storeFit(word.toStdString());
}

void FileViewerModel::open(const QString& path) {
  if (options_.opener) (void)options_.opener->openPath(path);
}

void FileViewerModel::share(const QString& path) {
  if (options_.share && !path.isEmpty()) options_.share->shareFile(path);
}

void FileViewerModel::deleteFile(const QString& path) {
  if (!options_.onDelete || path.isEmpty()) return;
  // With this as the context, the callback is dropped if the model is gone before the deletion
  // ends.
  QCoro::connect(guardedDelete(options_.onDelete, path), this, [this, path](bool gone) {
    if (!gone) return;
    if (pager_.remove(path)) emit closeRequested();
  });
}

QCoro::Task<void> showFileViewer(QQuickItem* page, FileViewerOptions options) {
  if (page == nullptr) co_return;
  // The model outlives the popup that binds it: the popup is gone when the
  // wait ends.
  auto model = std::make_unique<FileViewerModel>(std::move(options));
  QVariantMap properties;
  properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(model.get())));
  const QUrl url(QStringLiteral("qrc:/Quillon/FileViewer/FileViewer.qml"));
  co_await askDialog(page, url, properties);
}

}  // namespace ql
