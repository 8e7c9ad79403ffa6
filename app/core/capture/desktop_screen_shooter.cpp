/*
 * Joins the pictures of all screens into one image and saves it as a JPEG in the root's notes
 * folder. capture hands the work to captureNow, which runs through without suspending: it checks
 * the root, makes the folder, takes the picture through grab_ and then picks a free name from the
 * current time. A missing root, a null picture, a failed choice of name or a failed save gives
 * none.
 */
#include "app/core/capture/desktop_screen_shooter.h"

#include "common/unique_path.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include <system_error>

namespace ql {
namespace {

constexpr int kJpegQuality = 92;

QString stamp(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")); }

// The file appears whole or not at all, so a sync pass never takes half a
// picture.
bool saveJpeg(const QImage& image, const QString& path) {
  // QSaveFile writes to a temporary file and puts it under the final name only at commit.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "JPEG", kJpegQuality)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

DesktopScreenShooter::DesktopScreenShooter(Grab grab, Now now)
    : grab_(grab ? std::move(grab) : Grab(&DesktopScreenShooter::grabDesktop)),
      now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })) {}

QImage DesktopScreenShooter::grabDesktop() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return {};
  QRect all;
  // Screens of 1920x1080 at (0,0) and 1280x1024 at (1920,0) give 3200x1080; the 56 rows below the
  // second stay black.
  for (QScreen* s : screens) all = all.united(s->geometry());
  if (all.isEmpty()) return {};
  QImage out(all.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  bool any = false;
  QPainter painter(&out);
  for (QScreen* s : screens) {
    const QPixmap shot = s->grabWindow(0);
    if (shot.isNull()) continue;
    // Physical pixels are drawn into the screen's logical rectangle.
    painter.drawPixmap(QRect(s->geometry().topLeft() - all.topLeft(), s->geometry().size()), shot);
    any = true;
  }
  painter.end();
  // One screen's picture is enough. With none, the null image keeps captureNow from saving a black
  // one.
  return any ? out : QImage();
}

std::optional<std::string> DesktopScreenShooter::captureNow(const std::string& rootFolder) {
  if (rootFolder.empty()) return std::nullopt;
  const QString root = QString::fromStdString(rootFolder);
  // The root must already exist, because mkpath would otherwise create it along with the notes
  // folder.
  if (!QFileInfo(root).isDir()) return std::nullopt;
  const QString notes = QDir(root).filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
  if (!QDir().mkpath(notes)) return std::nullopt;

  const QImage picture = grab_();
  if (picture.isNull()) return std::nullopt;
  std::optional<std::string> path;
  try {
    path = uniquePath(notes.toStdString(), stamp(now_()).toStdString(), ".jpg");
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  if (!path || !saveJpeg(picture, QString::fromStdString(*path))) return std::nullopt;
  return path;
}

QCoro::Task<std::optional<std::string>> DesktopScreenShooter::capture(std::string rootFolder) {
  const std::optional<std::string> path = captureNow(rootFolder);
  co_return path;
}

}  // namespace ql
