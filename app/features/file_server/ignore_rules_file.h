#pragma once

// The ignore-rules file of a shared folder (".stignore" in its root) as its
// editor reads and writes it; the sync reads and applies the rules
// (StIgnore, app/core/fileindex).

#include "common/status.h"

#include <QString>

namespace ql {

// The root, "/" unless it already ends with a slash or a backslash, then
// ".stignore".
QString ignoreRulesPath(const QString& root);

// What the editor starts from.
struct IgnoreRulesLoad {
  QString text;             // the rules; empty for a missing or unreadable file
  bool exists = false;      // a file is there
  bool unreadable = false;  // it exists but could not be read as UTF-8 text
};
IgnoreRulesLoad loadIgnoreRules(const QString& path);

// The rules as typed: tabs never belong in a pattern line.
QString withoutTabs(QString text);

// Writes `text` whole (a line feed added at its end unless it ends with
// one), replacing the file atomically; a blank text (white space only)
// deletes the file instead, since no rules and no file are the same state.
Status saveIgnoreRules(const QString& path, const QString& text);

}  // namespace ql
