#pragma once

#include <QString>
#include <QStringView>

namespace ql {

// The page the file viewer gives a file, chosen from its name, first match
// wins: an SVG drawing, a picture, an HTML or saved page, text, a PDF, a
// video or an audio play page, an archive's listing, and for anything
// else text unless the content looks binary (then the "Open" page). So a
// ".ts" file is text (a text name before a video one), and ".url" is text
// with its link button.
enum class FileViewerPageKind { svg, image, html, text, pdf, video, audio, archive, autoText };

FileViewerPageKind fileViewerPageKind(QStringView name);
// The kind's word for QML ("svg", "image", ..., "auto").
QString fileViewerPageKindName(FileViewerPageKind kind);

}  // namespace ql
