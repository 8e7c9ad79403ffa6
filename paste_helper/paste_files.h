#pragma once
// Names and writes of the files a paste makes. A paste never replaces a
// file: each file is created only where nothing exists, and when another
// program takes the name between the check and the write, the next free
// name is used.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ql::paste {

// "2026-03-05_14-02-09": local time, year with four digits, the rest two.
QString TimestampFileName(const QDateTime& now);

// A text made fit for a file name: \ / : * ? " < > | and control
// characters (CR, LF, TAB, ...) become spaces, spaces are trimmed at both
// ends, and the result is cut to 120 characters and to 200 bytes of UTF-8
// (a name on Linux holds at most 255 bytes, and a counter and an extension
// may follow). Possibly empty.
QString SanitizeFileName(const QString& text);

// The first free path: folder/stem+extension, else folder/stem (n)+extension
// for n = 1, 2, 3, ... (a folder bearing the name counts as taken). One
// trailing "/" of the folder is ignored. Empty when the folder cannot be
// looked into.
QString MakeUniquePath(const QString& folder, const QString& stem, const QString& extension);

// Writes `bytes` as a new file at MakeUniquePath of the arguments; the path
// written, or empty when nothing could be written (a partial file is
// removed).
QString writeNewFile(const QString& folder, const QString& stem, const QString& extension, const QByteArray& bytes);

// Copies the file `source` into `folder` under its own name made free,
// keeping its permissions and modification time. False for a folder or a
// file that cannot be read or written.
bool copyIntoFolder(const QString& source, const QString& folder);

}  // namespace ql::paste
