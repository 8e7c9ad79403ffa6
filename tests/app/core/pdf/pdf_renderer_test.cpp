// The PDF layer on documents written here: pages rendered to pictures and
// JPEG of the width asked, the bounds, and files that are no PDF.
#include "app/core/pdf/pdf_renderer.h"

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

// A document of `pages` A4 pages: page i is filled with a grey of its own
// behind a black bar, so a rendering shows which page it is.
QString writePdf(const QString& path, int pages, QPageSize size = QPageSize(QPageSize::A4)) {
  QPdfWriter writer(path);
  writer.setPageSize(size);
  writer.setResolution(72);
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) writer.newPage();
    const QRect area = painter.viewport();
    painter.fillRect(area, QColor(40 * (i + 1), 40 * (i + 1), 40 * (i + 1)));
    painter.fillRect(QRect(area.left(), area.top(), area.width(), area.height() / 10), Qt::black);
  }
  painter.end();
  return path;
}

TEST(PdfRenderer, RendersEachPageAtTheWidthAsked) {
  QTemporaryDir dir;
  PdfRenderer pdf;
  ASSERT_TRUE(pdf.open(writePdf(dir.filePath("report.pdf"), 3)));
  EXPECT_EQ(pdf.pageCount(), 3);
  const QSizeF a4 = pdf.pageSize(0);
  EXPECT_NEAR(a4.width(), 595, 2);
  EXPECT_NEAR(a4.height(), 842, 2);

  const QImage second = pdf.renderPage(1, 300);
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(second.width(), 300);
  EXPECT_NEAR(second.height(), 300 * a4.height() / a4.width(), 1);
  EXPECT_EQ(qGray(second.pixel(150, 200)), 80);

  const QByteArray jpeg = pdf.renderPageJpeg(2, 240);
  ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
  const QImage decoded = QImage::fromData(jpeg, "JPEG");
  EXPECT_EQ(decoded.width(), 240);
  EXPECT_NEAR(qGray(decoded.pixel(120, 200)), 120, 6);

  EXPECT_TRUE(pdf.renderPage(3, 300).isNull());
  EXPECT_TRUE(pdf.renderPage(-1, 300).isNull());
  EXPECT_TRUE(pdf.renderPageJpeg(0, 0).isEmpty());
  pdf.close();
  EXPECT_FALSE(pdf.isOpen());
  EXPECT_TRUE(pdf.renderPage(0, 300).isNull());
}

TEST(PdfRenderer, BoundsThePictureOfAnOddPageSize) {
  QTemporaryDir dir;
  PdfRenderer pdf;
  // A strip a hundred times taller than wide.
  ASSERT_TRUE(pdf.open(writePdf(dir.filePath("strip.pdf"), 1, QPageSize(QSizeF(20, 2000), QPageSize::Point))));
  const QImage image = pdf.renderPage(0, 100000);
  ASSERT_FALSE(image.isNull());
  EXPECT_LE(image.width(), PdfRenderer::kMaxPdfRenderWidth);
  EXPECT_LE(image.height(), PdfRenderer::kMaxPdfRenderHeight);
}

TEST(PdfRenderer, FilesThatAreNoPdfDoNotOpen) {
  QTemporaryDir dir;
  const QString fake = dir.filePath("fake.pdf");
  QFile file(fake);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.7\nnot really\n");
  file.close();
  const QString cut = dir.filePath("cut.pdf");
  QFile whole(writePdf(dir.filePath("whole.pdf"), 2));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  QFile truncated(cut);
  ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
  truncated.write(whole.read(whole.size() / 3));
  truncated.close();

  for (const QString& path : {fake, cut, dir.filePath("missing.pdf")}) {
    SCOPED_TRACE(path.toStdString());
    PdfRenderer pdf;
    EXPECT_FALSE(pdf.open(path));
    EXPECT_EQ(pdf.pageCount(), 0);
    EXPECT_TRUE(pdf.renderPageJpeg(0, 100).isEmpty());
  }
}

}  // namespace
}  // namespace ql
