#pragma once
// The two formats the application hands the paste helper ("--config") and
// every paste reads again, so a change reaches a running watcher at its
// next paste. They live in an INI file of the helper's own, the group
// [Paste] of $XDG_CONFIG_HOME/QuilVPN/paste.ini (~/.config/... without it).

#include <QString>

namespace ql::paste {

inline constexpr const char* kImageFormatKey = "ImageFormat";  // "png" saves PNG, anything else JPEG
inline constexpr const char* kTextFormatKey = "TextFormat";    // "md" saves .md, anything else .txt

QString pasteConfigPath();

// Stores both texts exactly as given (no check of their content); false
// when the file could not be written.
bool WritePasteConfig(const QString& imageFormat, const QString& textFormat);

// The stored text of `name`, or `fallback` when there is none (no file, no
// such key, or a value that is no single text).
QString ReadPasteSetting(const QString& name, const QString& fallback);

}  // namespace ql::paste
