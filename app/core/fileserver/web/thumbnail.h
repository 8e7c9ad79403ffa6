#pragma once

// JPEG thumbnails of image files (the "thumb=1" and "thumb=2" answers).

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace ql {

struct ThumbSize {
  int maxWidth;
  int quality;
};
inline constexpr ThumbSize kThumbSmall{720, 72};   // gallery preview
inline constexpr ThumbSize kThumbLarge{1600, 86};  // the compressed download
inline constexpr ThumbSize kThumbTile{260, 80};    // a folder browser tile (130 px at 2x)

// Files larger than this are not decoded (the answer falls back to the file
// itself); decoded pixels are bounded by kThumbMaxDecodeMiB as well.
inline constexpr std::int64_t kThumbMaxInputBytes = 128ll * 1024 * 1024;
inline constexpr int kThumbMaxDecodeMiB = 512;

inline constexpr const char* kThumbContentType = "image/jpeg";
inline constexpr const char* kThumbCacheControl = "private, max-age=86400";

// True for the names the server makes thumbnails of: .jpg, .jpeg, .png,
// .webp, .gif or .bmp, in any case.
bool isThumbnailImage(const QString& path);

// Decodes the image (format told by the content), turns it upright by its
// EXIF orientation, scales it down to the size's width when wider (height in
// proportion, a tall narrow image keeps its height) and encodes it as JPEG.
// nullopt when the file cannot be read or decoded. Blocking: call it from a
// worker, see encodeThumbInWorker.
std::optional<QByteArray> encodeThumb(const QString& path, bool large);
// The same at any size (`large` picks kThumbLarge or kThumbSmall).
std::optional<QByteArray> encodeThumb(const QString& path, ThumbSize size);

// encodeThumb on the global thread pool; resumes on the caller's thread. A
// failing worker counts as nullopt.
QCoro::Task<std::optional<QByteArray>> encodeThumbInWorker(QString path, bool large);

}  // namespace ql
