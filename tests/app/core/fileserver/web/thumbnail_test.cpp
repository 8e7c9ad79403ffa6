#include "app/core/fileserver/web/thumbnail.h"

#include "tests/support/coro_wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

class ThumbnailTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp_;

  // An image whose left half is red and right half blue, so turns show.
  static QImage halves(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < w; ++x) line[x] = x < w / 2 ? qRgb(220, 0, 0) : qRgb(0, 0, 220);
    }
    return img;
  }
  QString save(const QImage& img, const QString& name, const char* format) {
    const QString path = tmp_.filePath(name);
    QImageWriter w(path, format);
    EXPECT_TRUE(w.write(img)) << w.errorString().toStdString();
    return path;
  }
  // A JPEG as a camera writes it: the pixels as the sensor saw them and an
  // EXIF orientation tag saying how to turn them for display.
  QString saveJpegWithOrientation(const QImage& img, const QString& name, quint8 orientation) {
    QByteArray jpeg;
    {
      QBuffer b(&jpeg);
      b.open(QIODevice::WriteOnly);
      EXPECT_TRUE(QImageWriter(&b, "jpeg").write(img));
    }
    const char app1[] = {'\xFF', '\xE1', 0, 34, 'E', 'x', 'i', 'f', 0, 0,  // APP1, length 34
                         'M',    'M',    0, 42, 0,   0,   0,   8,          // big-endian TIFF, IFD at 8
                         0,      1,                                        // one entry
                         0x01,   0x12,   0, 3,  0,   0,   0,   1,   0, char(orientation),
                         0,      0,              // Orientation, SHORT
                         0,      0,      0, 0};  // no next IFD
    jpeg.insert(2, QByteArray(app1, sizeof app1));
    return raw(name, jpeg);
  }
  QString raw(const QString& name, const QByteArray& bytes) {
    const QString path = tmp_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  static QImage decodeJpeg(const QByteArray& bytes) {
    QBuffer b;
    b.setData(bytes);
    QImageReader r(&b);
    EXPECT_EQ(r.format(), "jpeg");
    r.setAutoTransform(false);  // the thumbnail itself must already be upright
    return r.read();
  }
  static bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 80; }
  static bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 80; }
};

TEST_F(ThumbnailTest, SizesTable) {
  const QString big = save(halves(4000, 3000), "photo.JPG", "jpeg");
  const QString png = save(halves(500, 800), "small.png", "png");
  const QString tall = save(halves(700, 5000), "tall.webp", "webp");
  const QString turned = saveJpegWithOrientation(halves(4000, 3000), "turned.jpg", 6);
  struct Case {
    QString path;
    bool large;
    QSize want;
  };
  const Case cases[] = {
      {big, false, {720, 540}},   {big, true, {1600, 1200}}, {png, false, {500, 800}},    {png, true, {500, 800}},
      {tall, false, {700, 5000}}, {tall, true, {700, 5000}}, {turned, false, {720, 960}}, {turned, true, {1600, 2133}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + (c.large ? " large" : " small"));
    const auto bytes = encodeThumb(c.path, c.large);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->startsWith("\xFF\xD8\xFF"));
    const QImage img = decodeJpeg(*bytes);
    EXPECT_EQ(img.size(), c.want);
  }
}

TEST_F(ThumbnailTest, QualityFollowsTheSize) {
  // The same picture below both width limits: only the quality differs, and
  // quality 86 keeps more detail (more bytes) than 72.
  QImage noisy(600, 400, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noisy.setPixel(x, y, qRgb(seed >> 24, (seed >> 16) & 0xFF, (x * 255) / 600));
    }
  const QString path = save(noisy, "noisy.png", "png");
  const auto small = encodeThumb(path, false);
  const auto large = encodeThumb(path, true);
  ASSERT_TRUE(small && large);
  EXPECT_LT(small->size(), large->size());
}

TEST_F(ThumbnailTest, ExifQuarterTurnComesOutUpright) {
  // Stored 400x300 with left red and right blue; orientation 6 means "turn a
  // quarter clockwise to show", so upright it is 300x400, red on top.
  const QString path = saveJpegWithOrientation(halves(400, 300), "exif6.jpg", 6);
  {
    QImageReader check(path);
    ASSERT_EQ(check.transformation(), QImageIOHandler::TransformationRotate90) << "fixture lacks EXIF orientation 6";
  }
  const auto bytes = encodeThumb(path, false);
  ASSERT_TRUE(bytes);
  const QImage img = decodeJpeg(*bytes);
  ASSERT_EQ(img.size(), QSize(300, 400));
  EXPECT_TRUE(reddish(img.pixel(150, 50)));
  EXPECT_TRUE(bluish(img.pixel(150, 350)));
}

TEST_F(ThumbnailTest, UndecodableInputGivesNothing) {
  const QString text = raw("broken.jpg", "this is not an image\n");
  const QString empty = raw("empty.png", {});
  QByteArray truncated;
  {
    QBuffer b(&truncated);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(halves(64, 64));
  }
  const QString cut = raw("cut.png", truncated.left(40));
  for (const QString& p : {text, empty, cut, tmp_.filePath("missing.jpg")}) {
    EXPECT_FALSE(encodeThumb(p, false).has_value()) << p.toStdString();
  }
}

TEST_F(ThumbnailTest, HugeDimensionsAreRefusedNotAllocated) {
  // A tiny PNG that claims 60000x60000 pixels must not make us allocate 14 GB.
  QImage img(1, 1, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "png").write(img);
  }
  // IHDR width and height live at offsets 16 and 20; fix the chunk CRC after.
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, 60000);
  put32(20, 60000);
  quint32 crc = 0xFFFFFFFFu;
  for (int i = 12; i < 29; ++i) {
    crc ^= quint8(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, crc ^ 0xFFFFFFFFu);
  EXPECT_FALSE(encodeThumb(raw("bomb.png", png), false).has_value());
}

TEST_F(ThumbnailTest, TransparencyBecomesWhite) {
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  const auto bytes = encodeThumb(save(img, "clear.png", "png"), false);
  ASSERT_TRUE(bytes);
  const QImage out = decodeJpeg(*bytes);
  EXPECT_GT(qGray(out.pixel(20, 20)), 240);
}

TEST_F(ThumbnailTest, WorkerGivesTheSameAnswers) {
  const QString big = save(halves(2000, 1500), "w.jpg", "jpeg");
  const QString text = raw("w_broken.jpg", "nope");
  const auto a = test::waitFor(encodeThumbInWorker(big, false));
  const auto b = test::waitFor(encodeThumbInWorker(text, false));
  ASSERT_TRUE(a);
  EXPECT_EQ(decodeJpeg(*a).size(), QSize(720, 540));
  EXPECT_FALSE(b);
}

TEST(ThumbnailNames, ImageExtensions) {
  for (const char* yes : {"a.jpg", "A.JPEG", "x/y.png", "p.webp", "g.GIF", "b.bmp"}) {
    EXPECT_TRUE(isThumbnailImage(QString::fromUtf8(yes))) << yes;
  }
  for (const char* no : {"a.txt", "jpg", "a.jpg.txt", "a.heic", "a.svg", "a"}) {
    EXPECT_FALSE(isThumbnailImage(QString::fromUtf8(no))) << no;
  }
}

}  // namespace
}  // namespace ql
