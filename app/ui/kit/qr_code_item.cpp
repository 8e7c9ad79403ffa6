#include "app/ui/kit/qr_code_item.h"

#include <QPainter>
#include <QtQml/qqml.h>
#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace ql {

QrMatrix encodeQr(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The library reads a C string: an embedded NUL would cut the text short,
  // so such a text is not encoded at all rather than encoded wrongly.
  if (bytes.isEmpty() || bytes.contains('\0')) return {};
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
  if (!code) return {};
  QrMatrix m;
  m.size = code->width;
  m.dark.resize(static_cast<std::size_t>(m.size) * static_cast<std::size_t>(m.size));
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
  return m;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setFillColor(Qt::white);
  setAntialiasing(false);
}

void QrCodeItem::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  matrix_ = encodeQr(text_);
  emit textChanged();
  update();
}

void QrCodeItem::paint(QPainter* painter) {
  if (matrix_.empty()) return;
  const int side = static_cast<int>(std::min(width(), height()));
  // Whole pixels per module; a code bigger than the item still draws, one
  // pixel per module.
  const int unit = std::max(1, side / matrix_.size);
  const int drawn = unit * matrix_.size;
  const int left = static_cast<int>((width() - drawn) / 2);
  const int top = static_cast<int>((height() - drawn) / 2);
  painter->setPen(Qt::NoPen);
  painter->setBrush(Qt::black);
  for (int y = 0; y < matrix_.size; ++y) {
    for (int x = 0; x < matrix_.size; ++x) {
      if (matrix_.at(x, y)) painter->drawRect(left + x * unit, top + y * unit, unit, unit);
    }
  }
}

}  // namespace ql
