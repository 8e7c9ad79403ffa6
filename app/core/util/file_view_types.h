#pragma once

// What kind of file a name stands for, from its extension: the one suffix
// table of the application. The viewers choose a page by it, the folder
// browser its open action, and the file server its Content-Type.
//
// A predicate looks only at the end of the name, so a full path and a bare
// name give the same answer. The extension follows the last dot (a name
// without a dot has none: "Makefile" is no text name, ".gitignore" and
// "build.makefile" are) and letter case does not matter.

#include <QByteArrayView>
#include <QStringView>

#include <string>
#include <string_view>

namespace ql {

bool isImageName(QStringView name);        // jpg, png, webp, heic, svg, ... (19)
bool isSvgName(QStringView name);          // svg
bool isVideoName(QStringView name);        // mp4, mkv, webm, ts, ... (12)
bool isPdfName(QStringView name);          // pdf
bool isHtmlDocName(QStringView name);      // mht, mhtml, html, htm, xhtml
bool isUrlShortcutName(QStringView name);  // url (Internet shortcut)
bool isTextName(QStringView name);         // txt, md, json, cpp, ... (69), and url
bool isAudioFile(QStringView name);        // m4a, mp3, flac, ... (12)
// Ends with .zip, .tar, .tar.gz, .tgz, .tar.bz2, .tbz, .tbz2, .tar.xz or .txz.
bool isArchiveFile(QStringView name);

// True when a zero byte occurs among the first 8192 bytes.
bool looksBinary(QByteArrayView bytes);

// The media type the file server answers for a name; "application/octet-stream"
// for names whose extension has none in the table.
std::string mimeTypeOf(std::string_view name);

}  // namespace ql
