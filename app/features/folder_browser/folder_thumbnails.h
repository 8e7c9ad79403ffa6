#pragma once

// The folder browser's tile thumbnails: pictures scaled to 260 px and the
// first page of a PDF drawn 260 px wide, decoded on a few worker threads of
// their own and only when a tile that is built asks for its image (the tiles
// name them with folderThumbUrl; Qt Quick asks the "fbthumb" provider).

#include <QByteArray>
#include <QCache>
#include <QFileInfo>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>

class QQmlEngine;

namespace ql {

inline constexpr const char* kFolderThumbProviderId = "fbthumb";
inline constexpr int kFolderThumbWidth = 260;

// "image://fbthumb/<percent-encoded absolute path>?m=<mtime ms>" for an entry
// whose tile shows a thumbnail (a picture by its name, or a PDF); "" for the
// rest (folders, videos, other files). The modification time is part of
// the address, so a changed file is decoded again instead of coming from a
// cache.
QString folderThumbUrl(const QString& absolutePath, const QFileInfo& info);

// The local path an "fbthumb" image id names (the part after
// "image://fbthumb/", as Qt Quick hands it over), or nullopt when it is not
// an absolute path of a regular file: a relative path, any other scheme,
// a folder, a device or a missing file never reach a decoder.
std::optional<QString> folderThumbPath(const QString& id);

// The thumbnail of one file as JPEG bytes: a picture through the file
// server's thumbnail encoder (its input and decode limits, EXIF orientation)
// at 260 px, a PDF's first page 260 px wide on white; nullopt for anything
// else or any failure. Blocking: the provider calls it on its workers.
std::optional<QByteArray> folderThumbJpeg(const QString& path);

struct FolderThumbOptions {
  // Decoding threads; the rest of the requests wait their turn.
  int workers = 2;
  // Bound of the encoded thumbnails kept in memory.
  std::int64_t cacheBytes = 16ll * 1024 * 1024;
  // Called on a worker for every file actually decoded (tests watch it).
  std::function<void(const QString& path)> decoded;
};

class FolderThumbProvider : public QQuickAsyncImageProvider {
 public:
  explicit FolderThumbProvider(FolderThumbOptions options = {});
  ~FolderThumbProvider() override;

  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

  // The encoded thumbnail of a path at a modification time: from the cache,
  // else decoded now (on the calling thread) and kept.
  std::optional<QByteArray> thumbnail(const QString& path, const QString& stamp);

 private:
  FolderThumbOptions options_;
  QThreadPool pool_;
  QMutex cacheLock_;
  // Keyed by path and modification time; cost in bytes (at least 1, so an
  // empty entry for a failed decode is kept too).
  QCache<QString, QByteArray> cache_;
};

// Makes the "fbthumb" provider part of an engine (the engine owns it).
void installFolderThumbs(QQmlEngine& engine, FolderThumbOptions options = {});

}  // namespace ql
