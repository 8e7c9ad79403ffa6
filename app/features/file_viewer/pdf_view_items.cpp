/*
 * Opens one PDF at a time for QML and paints its pages into items, which keep the image last
 * rendered. A path change reopens the document and signals it; a page item then forgets the size
 * it rendered for and renders anew at its next paint. A failed render goes back to the document
 * object, whose signal reaches the other items too.
 */
#include "app/features/file_viewer/pdf_view_items.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace ql {

void PdfFile::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  renderer_.close();
  failed_ = !path_.isEmpty() && !renderer_.open(path_);
  emit changed();
}

void PdfFile::noteRenderFailure() {
  // The signal makes the reporting page paint once more; its second failure stops here, so a page
  // that cannot be drawn does not repaint without end.
  if (failed_) return;
  failed_ = true;
  emit changed();
}

PdfPageImage::PdfPageImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
  connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void PdfPageImage::setFile(PdfFile* file) {
  if (file == file_) return;
  if (file_) disconnect(file_, nullptr, this, nullptr);
  file_ = file;
  if (file_) {
    connect(file_, &PdfFile::changed, this, [this] {
      cachedFor_ = {};
      update();
    });
  }
  cachedFor_ = {};
  emit changed();
  update();
}

void PdfPageImage::setPage(int page) {
  if (page == page_) return;
  page_ = page;
  cachedFor_ = {};
  emit changed();
  update();
}

void PdfPageImage::paint(QPainter* painter) {
  if (!file_ || !file_->ready() || width() <= 0 || height() <= 0) return;
  const QSizeF points = file_->renderer().pageSize(page_);
  if (points.isEmpty()) return;
  const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // The page's width when it fits the item whole.
  const double fitWidth = std::min(width(), height() * points.width() / points.height());
  const QSize target(int(std::lround(fitWidth * dpr)), int(std::lround(height() * dpr)));
  // Sizes are in screen pixels: a 300 x 400 point page in a 400 x 600 item at ratio 2 gives
  // fitWidth min(400, 450) = 400 and a target of 800 x 1200. A repaint at the same size reuses the
  // image, even a null one.
  if (target != cachedFor_) {
    cachedFor_ = target;
    cached_ = file_->renderer().renderPage(page_, target.width());
    cached_.setDevicePixelRatio(dpr);
    const bool failed = cached_.isNull();
    if (failed != failed_) {
      failed_ = failed;
      emit renderedChanged();
    }
    if (failed) file_->noteRenderFailure();
  }
  if (cached_.isNull()) return;
  const QSizeF shown = cached_.deviceIndependentSize();
  painter->drawImage(QPointF(std::round((width() - shown.width()) / 2), std::round((height() - shown.height()) / 2)),
                     cached_);
}

}  // namespace ql
