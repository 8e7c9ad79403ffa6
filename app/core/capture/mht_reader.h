#pragma once

#include <QByteArray>
#include <QString>

namespace ql {

// Turns a saved web page (MHT: a MIME multipart/related message) into one
// self-contained HTML text: the last text/html part, decoded, with the
// pictures of the image parts put in as data: URIs wherever the HTML names
// them, in double or single quotes, by their Content-Location or as "cid:"
// and their Content-ID. Reads the pages both of our writers make and those
// of browsers. Never fails: a text without a boundary, without a delimiter
// or without an HTML part comes back unchanged; a part without a blank line
// after its headers is skipped. Bodies are always taken as UTF-8.
QString extractHtmlFromMht(const QString& mht);

// Quoted-printable: soft line breaks ("=" at a line end) removed, "=" and two
// hex digits give that byte, everything else stands for itself (a character
// outside ASCII for its UTF-8 bytes); the bytes are read as UTF-8 with
// malformed sequences replaced.
QString decodeQuotedPrintable(const QString& body);

}  // namespace ql
