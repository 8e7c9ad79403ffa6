#include "host/overlays/capture_files.h"

#include "common/unique_path.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>
#include <system_error>

namespace ql::host {

std::string CaptureStamp(const QDateTime& at) {
  const QDate d = at.date();
  const QTime t = at.time();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                t.second());
  return buf;
}

std::optional<std::string> CaptureFileName(const std::string& path, std::string_view folder, std::string_view extension,
                                           const QDateTime& at) {
  std::string dir = path;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += folder;
  // Only the last level: a shared folder that is gone is not made again.
  QDir().mkdir(QString::fromStdString(dir));
  try {
    return uniquePath(dir, CaptureStamp(at), extension, UniquePathRule{2, 0});
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

bool SaveJpeg(const QImage& image, const std::string& fileName) {
  if (image.isNull()) return false;
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(kCaptureJpegQuality);
  if (!writer.write(image)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace ql::host
