/*
 * Writes a link into a small text file and passes that file to a share sheet. One temporary
 * folder, made on the first share, serves all later ones, so a repeated subject overwrites its
 * earlier file. DesktopLinkShare stacks a process starter, an opener and a share sheet beneath
 * FileLinkShare.
 */
#include "app/features/webdav_client/link_share.h"

#include "app/core/desktop/process_starter.h"
#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"
#include "app/core/util/safe_name.h"

#include <QFile>

namespace ql {

FileLinkShare::FileLinkShare(ShareSheet& files) : files_(files) {}

void FileLinkShare::shareLink(const QString& link, const QString& subject) {
  if (!dir_) {
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
      // With the failed folder dropped, the next share tries to make one again.
      dir_.reset();
      return;
    }
    QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString name = subject.trimmed();
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (!isSafeName(name.toStdString())) name = QStringLiteral("link");
  const QString path = dir_->filePath(name + QStringLiteral(".txt"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  file.write(link.toUtf8() + '\n');
  file.close();
  lastFile_ = path;
  files_.shareFile(path);
}

namespace {

class DesktopLinkShare final : public LinkShare {
 public:
  explicit DesktopLinkShare(ProcessStarter* processes)
      : own_(processes ? nullptr : std::make_unique<QtProcessStarter>()),
        opener_(processes ? *processes : *own_),
        files_(opener_),
        links_(files_) {}
  void shareLink(const QString& link, const QString& subject) override { links_.shareLink(link, subject); }

 private:
  // Members are built in the order declared, and each one below refers to one above it, so the
  // order must stay.
  std::unique_ptr<QtProcessStarter> own_;
  XdgSystemOpener opener_;
  FileManagerShareSheet files_;
  FileLinkShare links_;
};

}  // namespace

std::unique_ptr<LinkShare> makeDesktopLinkShare(ProcessStarter* processes) {
  return std::make_unique<DesktopLinkShare>(processes);
}

}  // namespace ql
