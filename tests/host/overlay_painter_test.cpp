// The floating buttons' metrics at the usual display scales, and their
// pictures: state colours, the pressed look, premultiplied pixels and the
// account badge.
#include "host/overlays/overlay_painter.h"

#include "tests/host/host_test_support.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

TEST(OverlayMetricsTest, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {40, 120, 96, 50},
      {3, 120, 96, 4},
      {1, 120, 96, 1},
      {1, 144, 96, 2},
      {3, 144, 96, 5},
      {-3, 144, 96, -5},
      {3, -144, 96, -5},
      {3, 144, -96, -5},
      {-3, -144, 96, 5},
      {1, 1, 0, -1},
      // The product is taken in 64 bits.
      {1 << 20, 1 << 20, 1 << 20, 1 << 20},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(OverlayMetricsTest, EveryMetricFollowsTheSystemDpi) {
  struct Case {
    int dpi;
    int size, badge, badgeX, badgeY, font, margin, gap, vpnBottom, textNoteBottom;
  } cases[] = {
      // Below 130 DPI the scaled 40 pixels stay under the minimum of 52.
      {96, 52, 14, 35, 37, 9, 24, 10, 120, 480},
      {120, 52, 14, 34, 37, 11, 30, 13, 150, 600},
      {144, 60, 16, 39, 42, 14, 36, 15, 180, 720},
      {192, 80, 21, 53, 57, 18, 48, 20, 240, 960},
  };
  for (const auto& c : cases) {
    const OverlayMetrics m = OverlayMetrics::forDpi(c.dpi);
    EXPECT_EQ(m.buttonSize, c.size) << c.dpi;
    EXPECT_EQ(m.badgeDiameter, c.badge) << c.dpi;
    EXPECT_EQ(m.badgeX, c.badgeX) << c.dpi;
    EXPECT_EQ(m.badgeY, c.badgeY) << c.dpi;
    EXPECT_EQ(m.badgeFontSize, c.font) << c.dpi;
    EXPECT_EQ(m.edgeMargin, c.margin) << c.dpi;
    EXPECT_EQ(m.buttonGap, c.gap) << c.dpi;
    EXPECT_EQ(m.vpnColumnBottom, c.vpnBottom) << c.dpi;
    EXPECT_EQ(m.textNoteColumnBottom, c.textNoteBottom) << c.dpi;
  }
  // The columns of the families, bottom to top, 60 pixels apart at 96 DPI.
  const OverlayMetrics m = OverlayMetrics::forDpi(96);
  EXPECT_EQ((std::vector<int>{m.launcherColumnBottom, m.vpnColumnBottom, m.remoteColumnBottom, m.screenshotColumnBottom,
                              m.photoColumnBottom, m.notesColumnBottom, m.voiceColumnBottom, m.textNoteColumnBottom}),
            (std::vector<int>{60, 120, 180, 240, 300, 360, 420, 480}));
}

TEST(OverlayMetricsTest, SystemDpiCountsPhysicalPixels) {
  // Qt reports a scaled screen's DPI in its own device-independent pixels.
  EXPECT_EQ(SystemDpi(96, 1.0), 96);
  EXPECT_EQ(SystemDpi(96, 1.5), 144);
  EXPECT_EQ(SystemDpi(144, 1.0), 144);
  EXPECT_EQ(SystemDpi(96, 2.0), 192);
  EXPECT_EQ(SystemDpi(0, 1.0), 96);
  // Windows are sized in Qt's pixels: 60 physical pixels at a ratio of 1.5.
  EXPECT_EQ(OverlayMetrics::forDpi(144, 1.5).toScreen(60), 40);
}

// A point of the disc left of the shield, clear of the ring and the badge.
QColor fillOf(const QImage& img, const OverlayMetrics& m) {
  const QPoint p(m.buttonSize * 8 / 52, m.buttonSize / 2);
  return img.pixelColor(p);
}

void saveLarger(const QImage& img, const std::string& name) {
  img.scaled(img.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString(test::artifactPath(name)));
}

TEST(OverlayPainterTest, VpnButtonColoursAndPressedLook) {
  test::qtApp();
  struct Case {
    const char* word;
    bool pressed;
    QColor fill;
  } cases[] = {
      {"connected", false, QColor(22, 199, 133)},    {"connected", true, QColor(15, 143, 95)},
      {"connecting", false, QColor(240, 150, 40)},   {"connecting", true, QColor(172, 108, 28)},
      {"disconnected", false, QColor(30, 136, 229)}, {"disconnected", true, QColor(21, 97, 164)},
      {"error", false, QColor(30, 136, 229)},        {"", false, QColor(30, 136, 229)},
  };
  for (int dpi : {96, 144}) {
    const OverlayMetrics m = OverlayMetrics::forDpi(dpi);
    for (const auto& c : cases) {
      const QImage img = DrawVpnButton(m, c.word, c.pressed, 0);
      ASSERT_EQ(img.size(), QSize(m.buttonSize, m.buttonSize));
      EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
      EXPECT_EQ(fillOf(img, m), c.fill) << dpi << " " << c.word << " " << c.pressed;
      // Round: the corners are see-through, the middle (the shield) white.
      EXPECT_EQ(img.pixel(0, 0), 0u);
      EXPECT_EQ(img.pixel(m.buttonSize - 1, m.buttonSize - 1), 0u);
      EXPECT_EQ(img.pixelColor(m.buttonSize / 2, m.buttonSize / 2), QColor(Qt::white));
      if (dpi == 96) {
        saveLarger(img,
                   std::string("floating-") + (*c.word ? c.word : "empty") + (c.pressed ? "-pressed" : "") + ".png");
      }
    }
  }
}

TEST(OverlayPainterTest, PremultipliesEveryPixelWithIntegerDivision) {
  test::qtApp();
  struct Case {
    QRgb straight, premultiplied;
  } cases[] = {
      {qRgba(200, 100, 50, 128), qRgba(100, 50, 25, 128)},  {qRgba(255, 255, 255, 235), qRgba(235, 235, 235, 235)},
      {qRgba(30, 136, 229, 1), qRgba(0, 0, 0, 1)},          {qRgba(30, 136, 229, 0), 0},
      {qRgba(30, 136, 229, 255), qRgba(30, 136, 229, 255)},
  };
  QImage straight(static_cast<int>(std::size(cases)), 1, QImage::Format_ARGB32);
  for (int i = 0; i < straight.width(); ++i) straight.setPixel(i, 0, cases[i].straight);
  const QImage out = FinishOverlayImage(straight, OverlayMetrics::forDpi(96));
  ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < out.width(); ++i) {
    EXPECT_EQ(reinterpret_cast<const QRgb*>(out.constScanLine(0))[i], cases[i].premultiplied) << i;
  }
}

// How many pixels right of the badge's circle differ between two pictures.
int changedRightOfBadge(const QImage& a, const QImage& b, const OverlayMetrics& m) {
  int n = 0;
  for (int y = 0; y < m.buttonSize; ++y) {
    for (int x = m.badgeX + m.badgeDiameter; x < m.buttonSize; ++x) n += a.pixel(x, y) != b.pixel(x, y);
  }
  return n;
}

TEST(OverlayPainterTest, TheBadgeShowsEveryDigitAndTwoRunPastItsCircle) {
  test::qtApp();
  for (int dpi : {96, 120, 144, 192}) {
    const OverlayMetrics m = OverlayMetrics::forDpi(dpi);
    const QImage none = DrawVpnButton(m, "disconnected", false, 0);
    const QImage one = DrawVpnButton(m, "disconnected", false, 1);
    const QImage two = DrawVpnButton(m, "disconnected", false, 2);
    const QImage twelve = DrawVpnButton(m, "disconnected", false, 12);
    // The dark circle sits in the bottom-right corner.
    const QColor centre = one.pixelColor(m.badgeX + m.badgeDiameter / 2, m.badgeY + 1);
    EXPECT_LT(centre.red(), 80) << dpi;
    EXPECT_EQ(fillOf(one, m), fillOf(none, m)) << dpi;
    // One digit stays inside the circle; of 12 both digits are drawn, not
    // only the last, and the second runs past the circle.
    for (int n = 1; n <= 9; ++n) {
      EXPECT_EQ(changedRightOfBadge(DrawVpnButton(m, "disconnected", false, n), none, m), 0) << dpi << " " << n;
    }
    EXPECT_NE(twelve, two) << dpi;
    EXPECT_GT(changedRightOfBadge(twelve, none, m), 0) << dpi;
    if (dpi == 96 || dpi == 144) {
      saveLarger(two, "floating-badge-2-" + std::to_string(dpi) + "dpi.png");
      saveLarger(twelve, "floating-badge-12-" + std::to_string(dpi) + "dpi.png");
    }
  }
}

}  // namespace
}  // namespace ql::host
