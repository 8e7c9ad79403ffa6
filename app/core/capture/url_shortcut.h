#pragma once

// Internet shortcuts (.url): "[InternetShortcut]", then "URL=" and the
// address, CR LF line ends.

#include <QString>

#include <optional>

namespace ql {

// The address of a shortcut's text: the trimmed value of its first "URL="
// line (in any letter case, blanks around the "=" allowed); none when there
// is no such line or its value is empty.
std::optional<QString> urlFromShortcut(const QString& text);

}  // namespace ql
