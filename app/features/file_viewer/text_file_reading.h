#pragma once

#include <QString>

namespace ql {

// The first 1 MiB of a file as the text pages show it.
inline constexpr qint64 kTextViewCap = 1048576;
// Put after a text that was cut at the cap.
inline const QString kTextCapNote = QStringLiteral("\n\n… (показан первый 1 МБ)");
// The text shown instead of a file that cannot be read, before the error.
inline const QString kTextReadFailure = QStringLiteral("Не удалось прочитать файл: ");

struct TextFileRead {
  enum class Kind { text, binary, failed };
  Kind kind = Kind::text;
  // The text to show: the file's (UTF-8, malformed sequences replaced, the
  // note added when cut), or the failure text with the system's message.
  QString text;
};

// Reads at most kTextViewCap bytes from the start of the file (never
// beyond). With `detectBinary`, content with a zero byte among its first
// 8192 bytes is binary and not decoded. Blocking: call it on a worker.
TextFileRead readTextForView(const QString& path, bool detectBinary);

// The part of a path after its last slash or backslash.
QString fileNameOf(const QString& path);

}  // namespace ql
