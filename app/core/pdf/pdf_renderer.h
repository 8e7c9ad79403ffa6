#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

class QPdfDocument;

namespace ql {

// One PDF document: open, render pages, close. Rendering is bounded: the
// width asked is cut to kMaxPdfRenderWidth and a page's height to
// kMaxPdfRenderHeight pixels, so an odd page size in someone's file cannot
// ask for an enormous picture.
class PdfRenderer {
 public:
  static constexpr int kMaxPdfRenderWidth = 4096;
  static constexpr int kMaxPdfRenderHeight = 8192;

  PdfRenderer();
  ~PdfRenderer();
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // False when the file cannot be read as a PDF (also a password-protected
  // one); an open document is closed first.
  bool open(const QString& path);
  void close();
  bool isOpen() const;
  int pageCount() const;
  // In points; empty for a page that does not exist.
  QSizeF pageSize(int page) const;

  // The page (from 0) drawn `width` pixels wide on white, its height by the
  // page's shape; a null picture when there is no such page or it cannot
  // be drawn.
  QImage renderPage(int page, int width) const;
  // The same as JPEG bytes (`quality` 0..100); empty on failure.
  QByteArray renderPageJpeg(int page, int width, int quality = 85) const;

 private:
  std::unique_ptr<QPdfDocument> document_;
};

}  // namespace ql
