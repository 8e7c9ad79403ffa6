#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ql {

// One entry of "ui-errors.log", each line ending with a line feed:
//   "──────── <local time> · <KIND>[ · v<version>] · <os>"
//   (the time to the millisecond, and three more digits when the
//   microseconds past it, `microsecond`, are not zero)
//   the message, trimmed
//   "где: <place>"            when a place was given
//   up to 40 stack lines      when a stack was given
// Credentials in the message, the place and the stack are masked.
struct ErrorEntryParts {
  QString kind;
  QString message;
  QString stack;
  QString where;
};
QString formatErrorEntry(const ErrorEntryParts& parts, const QDateTime& localTime, const QString& version,
                         const QString& osWord, int microsecond = 0);

// The de-duplication key: kind, the message's first line and the stack's
// first three lines.
QString errorEntryKey(const ErrorEntryParts& parts);

// At most the last `keep` bytes of UTF-8 text, starting at a character
// boundary (so a few bytes fewer when the cut falls inside a character).
QByteArray utf8Tail(const QByteArray& text, qsizetype keep);

}  // namespace ql
