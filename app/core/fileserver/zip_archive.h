#pragma once

// Writes a folder tree as a ZIP archive (deflate) with libarchive. Meant for
// a worker thread: it touches no Qt objects that belong to another thread.

#include <QString>

#include <string>

namespace ql {

// Every file and folder below `folder`, with paths relative to it in "/"
// form. Links are followed only while what they point at lies inside
// `boundary` (the shared root or share), and a folder reached a second time
// through a link is not entered again, so a link cycle cannot fill the disk.
// Returns an empty text on success, else what failed.
std::string writeFolderZip(const QString& folder, const QString& boundary, const QString& archivePath);

}  // namespace ql
