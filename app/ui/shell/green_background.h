#pragma once

#include <QColor>
#include <QLineF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

namespace ql {

// The x of every vertical line of the pattern: 40, 120, 200, ... while
// less than the width (a width of 1000 has 12, one of 40 none).
std::vector<double> greenLinePositions(double width);
// The three diagonals: for f = 0.18, 0.5, 0.82 from (f·w + 0.45·h, 0) to
// (f·w − 0.45·h, h).
std::array<QLineF, 3> greenDiagonals(double width, double height);

// The colours of the background for the light or the dark theme.
struct GreenBackgroundColors {
  QColor gradientCentre;  // stop 0.0
  QColor gradientEdge;    // stop 0.6
  QColor line;
  QColor accent;
};
GreenBackgroundColors greenBackgroundColors(bool dark);

// What is drawn behind every page, opaque whatever lies behind it: the
// gradient's edge colour, then a radial gradient centred above the top
// edge (relative (0, −1.1), radius 1.3 × the shorter side), the vertical
// lines 1 px wide in the line colour and the three diagonals 1.5 px wide in
// the accent colour. GreenBackground in QML (Quillon.Shell).
class GreenBackground : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
 public:
  explicit GreenBackground(QQuickItem* parent = nullptr);
  bool dark() const { return dark_; }
  void setDark(bool dark);
  void paint(QPainter* painter) override;

 signals:
  void darkChanged();

 private:
  bool dark_ = false;
};

}  // namespace ql
