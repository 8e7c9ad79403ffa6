#pragma once

#include <QDateTime>
#include <QString>

namespace ql {

// The file name a text note is saved under, from what the editor's name
// field holds: "\" and "/" become "_", blanks at the ends go; an empty
// name, "." and ".." become the capture name of `now` (".txt"); a name
// without a dot gets ".txt". Nothing else is changed: the caller still
// checks the name before it writes.
QString textNoteFileName(const QString& field, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace ql
