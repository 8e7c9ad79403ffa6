#pragma once

// Internet shortcuts (.url): "[InternetShortcut]", then "URL=" and the
// address, CR LF line ends.

#include <QDateTime>
#include <QString>

#include <optional>

namespace ql {

// The address of a shortcut's text: the trimmed value of its first "URL="
// line (in any letter case, blanks around the "=" allowed); none when there
// is no such line or its value is empty.
std::optional<QString> urlFromShortcut(const QString& text);

// The address a user typed, as a web link stores it: trimmed, "https://"
// put in front when it names no scheme. Only http and https addresses with
// a host are taken: a shortcut opens whatever it names, so a "file:" or
// "javascript:" address typed or pasted here would be run on a click.
std::optional<QString> normalizeWebUrl(const QString& typed);

// The shortcut's file name: the address's host with the characters a file
// name cannot hold replaced by "_", and ".url"; the time of `now` as a
// capture name when no host remains.
QString urlShortcutName(const QString& url, const QDateTime& now = QDateTime::currentDateTime());

// The shortcut's text: "[InternetShortcut]", CR LF, "URL=", the address,
// CR LF (written as UTF-8 without a byte-order mark).
QString urlShortcutContent(const QString& url);

}  // namespace ql
