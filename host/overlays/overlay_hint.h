#pragma once
// The hover hint of a tool button: a dark rounded box with the button's
// text (given by the application in its language), left of the button, or
// right of it when it would start left of the screen. It never takes the
// focus and lets every click through.

#include "host/overlays/overlay_metrics.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace ql::host {

enum class HintLayout {
  kLines,    // line breaks only where the text has them
  kWrapped,  // wrapped to at most 520 pixels (the screenshot button's)
};

// Where a hint of `hint` size goes beside `button` (screen coordinates): its
// top at the button's top, its right edge `gap` left of the button, or `gap`
// right of the button when it would start left of x = 0.
QPoint PlaceOverlayHint(const QRect& button, QSize hint, int gap);

// The hint's picture (physical pixels, premultiplied).
QImage DrawOverlayHint(const QString& text, HintLayout layout, const OverlayMetrics& m);

class OverlayHintWindow : public QWidget {
 public:
  // `className` names the kind of hint (its object name).
  OverlayHintWindow(const QString& className, const QString& text, HintLayout layout, const OverlayMetrics& m);
  // Placed beside the button's window and shown without activation.
  void showBeside(const QRect& button);
  const QImage& look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  const OverlayMetrics metrics_;
  QImage look_;
};

}  // namespace ql::host
