// Where the screenshot buttons put their pictures and how they write them.
#include "host/overlays/capture_files.h"

#include "tests/host/host_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ql::host {
namespace {

namespace fs = std::filesystem;

const QDateTime kClick(QDate(2026, 3, 5), QTime(14, 7, 9));

TEST(CaptureFilesTest, TheSameSecondCountsFromTwo) {
  test::TempDir tmp;
  const std::string shared = tmp.file("share");
  fs::create_directories(shared);
  const std::string notes = shared + "/#notes/";
  const std::string expected[] = {"2026-03-05_14-07-09.jpg", "2026-03-05_14-07-09 (2).jpg",
                                  "2026-03-05_14-07-09 (3).jpg"};
  for (const std::string& name : expected) {
    const auto got = CaptureFileName(shared, kCaptureFolder, ".jpg", kClick);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, notes + name);
    // The folder is made on the first capture.
    EXPECT_TRUE(fs::is_directory(notes));
    std::ofstream(*got) << "x";
  }
  // Another second starts again without a counter; a trailing slash of the
  // shared folder changes nothing.
  EXPECT_EQ(CaptureFileName(shared + "/", kCaptureFolder, ".jpg", kClick.addSecs(1)),
            notes + "2026-03-05_14-07-10.jpg");
  EXPECT_EQ(CaptureStamp(QDateTime(QDate(987, 12, 31), QTime(3, 4, 5))), "0987-12-31_03-04-05");
}

TEST(CaptureFilesTest, AMissingSharedFolderIsNotMadeAndTheSaveFails) {
  test::TempDir tmp;
  const std::string gone = tmp.file("gone");
  const auto name = CaptureFileName(gone, kCaptureFolder, ".jpg", kClick);
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(fs::exists(gone));
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  EXPECT_FALSE(SaveJpeg(img, *name));
  EXPECT_FALSE(fs::exists(gone));
}

TEST(CaptureFilesTest, SavesAJpegAtQualityNinetyTwoOrNothing) {
  test::TempDir tmp;
  QImage img(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  }
  const std::string file = tmp.file("shot.jpg");
  ASSERT_TRUE(SaveJpeg(img, file));
  EXPECT_EQ(QImageReader(QString::fromStdString(file)).format(), "jpeg");
  // The same bytes as the encoder gives at quality 92.
  QByteArray reference;
  {
    QBuffer buffer(&reference);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    ASSERT_TRUE(writer.write(img));
  }
  QFile written(QString::fromStdString(file));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), reference);

  // A name taken by a folder: nothing is written beside it either.
  const std::string taken = tmp.file("taken.jpg");
  fs::create_directories(taken);
  EXPECT_FALSE(SaveJpeg(img, taken));
  EXPECT_FALSE(SaveJpeg(QImage(), tmp.file("empty.jpg")));
  EXPECT_FALSE(fs::exists(tmp.file("empty.jpg")));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace ql::host
