/*
 * Renders single PDF pages to images or JPEG bytes through QPdfDocument. Both render calls go
 * through pageSize, which answers empty for a closed document or a page out of range, so such
 * input ends as an empty result.
 */
#include "app/core/pdf/pdf_renderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace ql {

PdfRenderer::PdfRenderer() = default;
PdfRenderer::~PdfRenderer() = default;

bool PdfRenderer::open(const QString& path) {
  close();
  auto document = std::make_unique<QPdfDocument>();
  // The file is loaded into a local object, and document_ is set only on success, so a failed open
  // leaves the renderer closed.
  if (document->load(path) != QPdfDocument::Error::None || document->pageCount() <= 0) return false;
  document_ = std::move(document);
  return true;
}

void PdfRenderer::close() {
  if (document_) document_->close();
  document_.reset();
}

bool PdfRenderer::isOpen() const { return document_ != nullptr; }

int PdfRenderer::pageCount() const { return document_ ? document_->pageCount() : 0; }

QSizeF PdfRenderer::pageSize(int page) const {
  if (!document_ || page < 0 || page >= document_->pageCount()) return {};
  return document_->pagePointSize(page);
}

QImage PdfRenderer::renderPage(int page, int width) const {
  const QSizeF points = pageSize(page);
  if (points.isEmpty() || width <= 0) return {};
  const int w = std::min(width, kMaxPdfRenderWidth);
  // An A4 page of 595 by 842 points at width 1000 gives 842 * 1000 / 595, rounded to 1415. The
  // lower bound keeps a very flat page from rounding to height 0.
  const int h = std::clamp(int(std::lround(points.height() * w / points.width())), 1, kMaxPdfRenderHeight);
  QImage drawn = document_->render(page, QSize(w, h));
  if (drawn.isNull()) return {};
  // PDFium leaves the paper transparent: put it on white.
  QImage out(drawn.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  painter.drawImage(0, 0, drawn);
  painter.end();
  return out;
}

QByteArray PdfRenderer::renderPageJpeg(int page, int width, int quality) const {
  const QImage image = renderPage(page, width);
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", std::clamp(quality, 0, 100))) return {};
  return bytes;
}

}  // namespace ql
