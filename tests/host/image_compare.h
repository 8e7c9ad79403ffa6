#pragma once
// Test pictures of tall pages, and how alike two pictures are, for captures
// saved with loss (JPEG).

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ql::host::test {

// A page whose rows all differ (smooth colours of incommensurate periods,
// with vertical stripes); another phase gives a page unrelated to it.
inline QImage stripedPage(int width, int height, double phase = 0) {
  auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const double r = 128 + 90 * std::sin(y / 37.0 + phase);
    const double g = 128 + 90 * std::sin(y / 53.0 + 1 + 2 * phase);
    const double b = 128 + 90 * std::sin(y / 71.0 + 2 + 3 * phase);
    for (int x = 0; x < width; ++x) {
      const double stripe = ((x / 40) % 2) * 25.0;
      line[x] = qRgb(channel(r + stripe), channel(g - stripe), channel(b));
    }
  }
  return img;
}

// Peak signal-to-noise ratio over red, green and blue in decibels; 0 for
// pictures of different sizes, infinity for equal ones.
inline double psnr(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      const double dr = qRed(p[col]) - qRed(q[col]);
      const double dg = qGreen(p[col]) - qGreen(q[col]);
      const double db = qBlue(p[col]) - qBlue(q[col]);
      sum += dr * dr + dg * dg + db * db;
    }
  }
  const double mse = sum / (3.0 * x.width() * x.height());
  if (mse == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace ql::host::test
