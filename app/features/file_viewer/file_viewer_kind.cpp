/*
 * Sorts a file name into a page kind through a chain of name tests, then turns the kind into the
 * word QML uses. The content is not looked at here. Names can pass several tests, so the order of
 * the chain decides.
 */
#include "app/features/file_viewer/file_viewer_kind.h"

#include "app/core/util/file_view_types.h"

namespace ql {

FileViewerPageKind fileViewerPageKind(QStringView name) {
  // Must come before the plain image test, which would otherwise take SVG names as well.
  if (isImageName(name) && isSvgName(name)) return FileViewerPageKind::svg;
  if (isImageName(name)) return FileViewerPageKind::image;
  if (isHtmlDocName(name)) return FileViewerPageKind::html;
  if (isTextName(name)) return FileViewerPageKind::text;
  if (isPdfName(name)) return FileViewerPageKind::pdf;
  if (isVideoName(name)) return FileViewerPageKind::video;
  if (isAudioFile(name)) return FileViewerPageKind::audio;
  if (isArchiveFile(name)) return FileViewerPageKind::archive;
  return FileViewerPageKind::autoText;
}

QString fileViewerPageKindName(FileViewerPageKind kind) {
  switch (kind) {
    case FileViewerPageKind::svg:
      return QStringLiteral("svg");
    case FileViewerPageKind::image:
      return QStringLiteral("image");
    case FileViewerPageKind::html:
      return QStringLiteral("html");
    case FileViewerPageKind::text:
      return QStringLiteral("text");
    case FileViewerPageKind::pdf:
      return QStringLiteral("pdf");
    case FileViewerPageKind::video:
      return QStringLiteral("video");
    case FileViewerPageKind::audio:
      return QStringLiteral("audio");
    case FileViewerPageKind::archive:
      return QStringLiteral("archive");
    // Shares the return below the switch. With no default label, a compiler that checks switches
    // can point out a new kind that has no word.
    case FileViewerPageKind::autoText:
      break;
  }
  return QStringLiteral("auto");
}

}  // namespace ql
