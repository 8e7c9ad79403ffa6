#pragma once
// Where and how the screenshot buttons save their captures: a JPEG at
// quality 92 in the folder "#notes" of the account's shared folder, named by
// the local time ("2026-03-05_14-07-09.jpg", then "2026-03-05_14-07-09
// (2).jpg" and so on within the same second).

#include <QDateTime>
#include <QImage>

#include <optional>
#include <string>
#include <string_view>

namespace ql::host {

inline constexpr std::string_view kCaptureFolder = "#notes";
inline constexpr int kCaptureJpegQuality = 92;

// "%04d-%02d-%02d_%02d-%02d-%02d" of the time's date and time of day.
std::string CaptureStamp(const QDateTime& at);

// A free file name in `folder` inside `path` (the folder is made when it is
// missing; only that last level): the stamp of `at` with `extension`, or
// with " (n)" for n from 2 when that exists. None when the names cannot be
// checked (the shared folder is missing or unreadable).
std::optional<std::string> CaptureFileName(const std::string& path, std::string_view folder, std::string_view extension,
                                           const QDateTime& at);

// Writes the image as a JPEG at quality 92. The file appears whole or not
// at all (it is written beside its name and renamed), so the folder's sync
// never picks up half a picture. False when there is no JPEG encoder or the
// file cannot be written.
bool SaveJpeg(const QImage& image, const std::string& fileName);

}  // namespace ql::host
