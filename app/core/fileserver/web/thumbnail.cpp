#include "app/core/fileserver/web/thumbnail.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ql {

bool isThumbnailImage(const QString& path) {
  const QString p = path.toLower();
  for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".gif", ".bmp"}) {
    if (p.endsWith(QLatin1String(ext))) return true;
  }
  return false;
}

std::optional<QByteArray> encodeThumb(const QString& path, bool large) {
  return encodeThumb(path, large ? kThumbLarge : kThumbSmall);
}

std::optional<QByteArray> encodeThumb(const QString& path, ThumbSize size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kThumbMaxInputBytes) return std::nullopt;
  QByteArray bytes = file.read(kThumbMaxInputBytes + 1);
  if (bytes.size() > kThumbMaxInputBytes) return std::nullopt;  // grew while we read it
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);

  QImageReader reader(&in);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(kThumbMaxDecodeMiB);

  // Let the decoder scale while decoding (JPEG decodes at 1/2, 1/4, 1/8 far
  // faster), in the stored orientation: a quarter turn swaps the sides.
  const QSize stored = reader.size();
  if (stored.isValid() && !stored.isEmpty()) {
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const int uprightWidth = quarterTurn ? stored.height() : stored.width();
    if (uprightWidth > size.maxWidth) {
      const double f = double(size.maxWidth) / uprightWidth;
      reader.setScaledSize(
          QSize(std::max(1, int(std::lround(stored.width() * f))), std::max(1, int(std::lround(stored.height() * f)))));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (image.width() > size.maxWidth) {
    image = image.scaledToWidth(size.maxWidth, Qt::SmoothTransformation);
  }
  if (image.hasAlphaChannel()) {
    // JPEG has no transparency: show transparent parts as white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = std::move(flat);
  }

  QByteArray out;
  QBuffer outBuf(&out);
  outBuf.open(QIODevice::WriteOnly);
  QImageWriter writer(&outBuf, "jpeg");
  writer.setQuality(size.quality);
  if (!writer.write(image)) return std::nullopt;
  return out;
}

QCoro::Task<std::optional<QByteArray>> encodeThumbInWorker(QString path, bool large) {
  QFuture<std::optional<QByteArray>> work = QtConcurrent::run([path, large]() -> std::optional<QByteArray> {
    try {
      return encodeThumb(path, large);
    } catch (...) {
      return std::nullopt;  // a failing worker counts as no thumbnail
    }
  });
  std::optional<QByteArray> result = co_await work;
  co_return result;
}

}  // namespace ql
