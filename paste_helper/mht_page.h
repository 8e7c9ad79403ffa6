#pragma once
// A copied HTML fragment saved as a page (.mht): the header block, the HTML
// part and the closing line of the application's saved pages
// (common/mht_format.h), without pictures or an address, so the page
// viewer and browsers read both kinds alike.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ql::paste {

// The HTML of clipboard HTML data. Data in the Windows clipboard layout
// carries a description header whose "StartHTML:" and "EndHTML:" give the
// HTML's byte offsets; the bytes from start up to end are the HTML when
// start is not negative, end is after start and within the data. Anything
// else (no such header, as X11 programs copy it, a key missing, offsets
// out of range) gives the whole data.
QByteArray htmlOfClipboardData(const QByteArray& data);

// The page document for clipboard HTML data.
QByteArray mhtPageDocument(const QByteArray& clipboardHtml);

// Saves the page in `folder` as the timestamp name with ".mht" (made free).
// The path written, or empty when the file could not be written.
QString SaveHtmlAsMht(const QString& folder, const QByteArray& clipboardHtml, const QDateTime& now);

}  // namespace ql::paste
