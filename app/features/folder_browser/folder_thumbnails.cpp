#include "app/features/folder_browser/folder_thumbnails.h"

#include "app/core/fileserver/web/thumbnail.h"
#include "app/core/pdf/pdf_renderer.h"
#include "app/features/folder_browser/folder_tiles.h"

#include <QDateTime>
#include <QImage>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QRunnable>
#include <QUrl>

#include <atomic>

namespace ql {

namespace {

constexpr int kPdfJpegQuality = 85;

// One request: waits in the pool, answers once; a cancelled one skips the
// decode but still reports, as Qt Quick deletes a response only after it
// finished.
class ThumbResponse : public QQuickImageResponse {
 public:
  QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(image_); }
  QString errorString() const override { return error_; }
  void cancel() override { cancelled_.store(true); }

  bool cancelled() const { return cancelled_.load(); }
  // Called on a worker. The engine connects to `finished` only after
  // requestImageResponse returned, on the thread that made the response;
  // a thumbnail from the cache can be ready before that, so the signal goes
  // out from that thread's event loop, never straight from the worker.
  void answer(QImage image, QString error) {
    image_ = std::move(image);
    error_ = std::move(error);
    QMetaObject::invokeMethod(this, &ThumbResponse::finished, Qt::QueuedConnection);
  }

 private:
  QImage image_;
  QString error_;
  std::atomic<bool> cancelled_{false};
};

class ThumbJob : public QRunnable {
 public:
  ThumbJob(FolderThumbProvider* provider, ThumbResponse* response, QString id)
      : provider_(provider), response_(response), id_(std::move(id)) {}

  void run() override {
    if (response_->cancelled()) {
      response_->answer({}, QStringLiteral("cancelled"));
      return;
    }
    const std::optional<QString> path = folderThumbPath(id_);
    if (!path) {
      response_->answer({}, QStringLiteral("not a thumbnail address"));
      return;
    }
    const qsizetype at = id_.lastIndexOf(QLatin1String("?m="));
    const QString stamp = at < 0 ? QString() : id_.mid(at + 3);
    const std::optional<QByteArray> jpeg = provider_->thumbnail(*path, stamp);
    QImage image;
    if (jpeg && !jpeg->isEmpty()) image.loadFromData(*jpeg, "JPEG");
    if (image.isNull()) {
      response_->answer({}, QStringLiteral("no thumbnail"));
      return;
    }
    response_->answer(std::move(image), {});
  }

 private:
  FolderThumbProvider* provider_;
  ThumbResponse* response_;
  QString id_;
};

}  // namespace

QString folderThumbUrl(const QString& absolutePath, const QFileInfo& info) {
  if (!info.isFile() || !QFileInfo(absolutePath).isAbsolute()) return {};
  const QString name = info.fileName();
  if (!isTileImageName(name) && !isTilePdfName(name)) return {};
  // Every byte outside the unreserved set is encoded, "/" too: the path is
  // one opaque word of the address, and "?" or "#" in a name cannot end it.
  const QByteArray encoded = QUrl::toPercentEncoding(absolutePath);
  const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
  return QStringLiteral("image://%1/%2?m=%3")
      .arg(QLatin1String(kFolderThumbProviderId), QString::fromLatin1(encoded), QString::number(mtime));
}

std::optional<QString> folderThumbPath(const QString& id) {
  QString word = id;
  const qsizetype query = word.lastIndexOf(QLatin1String("?m="));
  if (query >= 0) word.truncate(query);
  // Qt Quick may hand the id partly decoded (spaces, letters beyond ASCII);
  // what is still encoded is decoded here, once.
  const QString path = QUrl::fromPercentEncoding(word.toUtf8());
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) return std::nullopt;
  const QFileInfo info(path);
  // isFile follows links: a link counts by what it points at.
  if (!info.isAbsolute() || !info.isFile()) return std::nullopt;
  return path;
}

std::optional<QByteArray> folderThumbJpeg(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (isTilePdfName(name)) {
    PdfRenderer pdf;
    if (!pdf.open(path)) return std::nullopt;
    QByteArray jpeg = pdf.renderPageJpeg(0, kFolderThumbWidth, kPdfJpegQuality);
    pdf.close();
    if (jpeg.isEmpty()) return std::nullopt;
    return jpeg;
  }
  if (isTileImageName(name)) return encodeThumb(path, kThumbTile);
  return std::nullopt;
}

FolderThumbProvider::FolderThumbProvider(FolderThumbOptions options) : options_(std::move(options)) {
  pool_.setMaxThreadCount(std::max(1, options_.workers));
  cache_.setMaxCost(std::max<std::int64_t>(1, options_.cacheBytes));
}

FolderThumbProvider::~FolderThumbProvider() {
  // The engine drops its providers after its last image request was
  // answered, but a job may still be leaving run().
  pool_.waitForDone();
}

QQuickImageResponse* FolderThumbProvider::requestImageResponse(const QString& id, const QSize&) {
  auto* response = new ThumbResponse;
  pool_.start(new ThumbJob(this, response, id));
  return response;
}

std::optional<QByteArray> FolderThumbProvider::thumbnail(const QString& path, const QString& stamp) {
  const QString key = path + QLatin1Char('\n') + stamp;
  {
    QMutexLocker lock(&cacheLock_);
    if (const QByteArray* kept = cache_.object(key)) {
      if (kept->isEmpty()) return std::nullopt;
      return *kept;
    }
  }
  if (options_.decoded) options_.decoded(path);
  std::optional<QByteArray> jpeg;
  try {
    jpeg = folderThumbJpeg(path);
  } catch (...) {
    jpeg.reset();  // a failing decoder counts as no thumbnail
  }
  QMutexLocker lock(&cacheLock_);
  auto* kept = new QByteArray(jpeg.value_or(QByteArray()));
  cache_.insert(key, kept, std::max<qsizetype>(1, kept->size()));
  return jpeg;
}

void installFolderThumbs(QQmlEngine& engine, FolderThumbOptions options) {
  engine.addImageProvider(QLatin1String(kFolderThumbProviderId), new FolderThumbProvider(std::move(options)));
}

}  // namespace ql
