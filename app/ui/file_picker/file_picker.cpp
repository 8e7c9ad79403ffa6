#include "app/ui/file_picker/file_picker.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace ql {

namespace {

QCoro::Task<std::optional<QString>> pickWithDialog(QFileDialog::FileMode mode) {
  // Owned here and deleted after its answer; open() shows it window-modal
  // without a loop of its own.
  QPointer<QFileDialog> dialog = new QFileDialog();
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
  std::optional<QString> path;
  if (dialog && result == QDialog::Accepted) {
    const QList<QUrl> chosen = dialog->selectedUrls();
    if (!chosen.isEmpty() && chosen.front().isLocalFile()) path = chosen.front().toLocalFile();
  }
  if (dialog) dialog->deleteLater();
  co_return path;
}

}  // namespace

QCoro::Task<std::optional<QString>> pickFileWithDialog() { return pickWithDialog(QFileDialog::ExistingFile); }

QCoro::Task<QStringList> pickFilesWithDialog() {
  QPointer<QFileDialog> dialog = new QFileDialog();
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
  QStringList paths;
  if (dialog && result == QDialog::Accepted) {
    // Files without a local path (a remote location) cannot be copied in.
    const QList<QUrl> chosen = dialog->selectedUrls();
    for (const QUrl& url : chosen)
      if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  if (dialog) dialog->deleteLater();
  co_return paths;
}

QCoro::Task<std::optional<QString>> pickFolderWithDialog() { return pickWithDialog(QFileDialog::Directory); }

ReadFile readFileUpTo(const QString& path, qint64 limit) {
  ReadFile out;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    out.error = file.errorString();
    return out;
  }
  // One byte more than allowed tells a file at the limit from a larger one,
  // also for files whose size the system does not report.
  QByteArray bytes = file.read(limit + 1);
  if (file.error() != QFileDevice::NoError) {
    out.error = file.errorString();
    return out;
  }
  if (bytes.size() > limit) {
    out.tooLarge = true;
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace ql
