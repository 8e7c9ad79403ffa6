#pragma once

// Where the ffmpeg program is. It is not delivered with the application; the
// video remux of the file server and the screen recorder look it up.

#include <QString>
#include <QStringList>

#include <optional>

namespace ql {

// The places looked at, in order: beside the running program
// ("<dir>/../Resources/bin/ffmpeg", "<dir>/ffmpeg"), then
// "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg".
QStringList ffmpegCandidates(const QString& programDir);

// The first candidate that is a file, or nullopt.
std::optional<QString> firstExistingFile(const QStringList& candidates);

// The answer of the first call is kept for the life of the process (nullopt
// included), so a lookup costs nothing after the first.
std::optional<QString> findFfmpegBinary();

}  // namespace ql
