/*
 * Builds an ordered list of paths, takes the first that is a file and remembers the answer.
 */
#include "app/core/media/ffmpeg_binary.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ql {

QStringList ffmpegCandidates(const QString& programDir) {
  QStringList out;
  // An empty directory would turn the second path into "/ffmpeg" at the file system root.
  if (!programDir.isEmpty()) {
    out << programDir + QStringLiteral("/../Resources/bin/ffmpeg") << programDir + QStringLiteral("/ffmpeg");
  }
  out << QStringLiteral("/opt/homebrew/bin/ffmpeg") << QStringLiteral("/usr/local/bin/ffmpeg")
      << QStringLiteral("/usr/bin/ffmpeg");
  return out;
}

std::optional<QString> firstExistingFile(const QStringList& candidates) {
  for (const QString& c : candidates) {
    if (QFileInfo(c).isFile()) return c;
  }
  return std::nullopt;
}

std::optional<QString> findFfmpegBinary() {
  static const std::optional<QString> found = [] {
    // Without an application object only the fixed paths are tried, and that answer is kept even
    // if the object is created later.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return firstExistingFile(ffmpegCandidates(dir));
  }();
  return found;
}

}  // namespace ql
