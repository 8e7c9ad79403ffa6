#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ql {

// Asks the user for one file of any type: its local path, or none when the
// user cancelled or the choice has no local path. Tests give a path.
using FilePicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The system's file dialog (QFileDialog), shown without a nested event loop.
QCoro::Task<std::optional<QString>> pickFileWithDialog();

// Asks the user for several files: each chosen file's local path, in the
// dialog's order; empty when the user cancelled. Tests give paths.
using FilesPicker = std::function<QCoro::Task<QStringList>()>;

// The system's file dialog allowing several files, shown the same way.
QCoro::Task<QStringList> pickFilesWithDialog();

// Asks the user for one folder: its local path, or none when the user
// cancelled or the choice has no local path. Tests give a path.
using FolderPicker = std::function<QCoro::Task<std::optional<QString>>()>;

// The system's folder dialog, shown the same way.
QCoro::Task<std::optional<QString>> pickFolderWithDialog();

// The largest file the add screen imports; a WireGuard file is a few
// hundred bytes.
inline constexpr qint64 kMaxImportFileBytes = 1024 * 1024;

// The file's bytes, or none when it is larger than `limit` (then `tooLarge`
// is set) or cannot be read (then `error` holds the system's text).
struct ReadFile {
  std::optional<QByteArray> bytes;
  bool tooLarge = false;
  QString error;
};
ReadFile readFileUpTo(const QString& path, qint64 limit = kMaxImportFileBytes);

}  // namespace ql
