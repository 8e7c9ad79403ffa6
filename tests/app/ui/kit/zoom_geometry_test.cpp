// The pan-and-zoom rules and the picture fit modes without a display.
#include "app/ui/kit/zoom_geometry.h"

#include "app/ui/kit/zoom_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(PhotoFit, StoredNamesReadBackAndUnknownOnesReadAsFit) {
  struct Case {
    const char* stored;
    PhotoFit mode;
  };
  const Case cases[] = {{"auto", PhotoFit::automatic}, {"fit", PhotoFit::fit},           {"width", PhotoFit::width},
                        {"height", PhotoFit::height},  {"zoom", PhotoFit::fit},          {"", PhotoFit::fit},
                        {"Width", PhotoFit::fit},      {"PhotoFit.width", PhotoFit::fit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(photoFitFromName(c.stored), c.mode);
  }
  for (PhotoFit mode : {PhotoFit::automatic, PhotoFit::fit, PhotoFit::width, PhotoFit::height}) {
    EXPECT_EQ(photoFitFromName(photoFitName(mode)), mode);
  }
}

TEST(PhotoLayout, ScalesByModeAndSaysWhetherThePictureFits) {
  struct Case {
    const char* what;
    QSizeF image;
    QSizeF box;
    PhotoFit mode;
    QSizeF size;
    bool fits;
  };
  const Case cases[] = {
      // A panorama: d/c = 3, so the automatic mode fills the height and pans.
      {"panorama auto", {4000, 1000}, {800, 600}, PhotoFit::automatic, {2400, 600}, false},
      {"panorama fit", {4000, 1000}, {800, 600}, PhotoFit::fit, {800, 200}, true},
      {"panorama height", {4000, 1000}, {800, 600}, PhotoFit::height, {2400, 600}, false},
      // A small picture is never enlarged by fit; width fills and overflows.
      {"small fit", {100, 80}, {800, 600}, PhotoFit::fit, {100, 80}, true},
      {"small width", {100, 80}, {800, 600}, PhotoFit::width, {800, 640}, false},
      {"small auto", {100, 80}, {800, 600}, PhotoFit::automatic, {100, 80}, true},
      {"exact auto", {1000, 800}, {1000, 800}, PhotoFit::automatic, {1000, 800}, true},
      // Just under 1.3 stays contained in the automatic mode.
      {"near square auto", {1290, 1000}, {1000, 1000}, PhotoFit::automatic, {1000, 1000 / 1.29}, true},
      {"tall screenshot auto", {1000, 4000}, {800, 600}, PhotoFit::automatic, {800, 3200}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto layout = photoLayout(c.image, c.box, c.mode);
    ASSERT_TRUE(layout);
    EXPECT_NEAR(layout->size.width(), c.size.width(), 1e-6);
    EXPECT_NEAR(layout->size.height(), c.size.height(), 1e-6);
    EXPECT_EQ(layout->fits, c.fits);
  }
  EXPECT_DOUBLE_EQ(fitScale({4000, 1000}, {800, 600}, PhotoFit::automatic), 0.6);
  EXPECT_DOUBLE_EQ(fitScale({4000, 1000}, {800, 600}, PhotoFit::fit), 0.2);
}

TEST(PhotoLayout, UnusableBoxesGiveNoLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const QSizeF box : {QSizeF(inf, 600), QSizeF(800, nan), QSizeF(0, 600), QSizeF(800, -1)}) {
    EXPECT_FALSE(photoLayout({100, 100}, box, PhotoFit::fit));
  }
  EXPECT_FALSE(photoLayout({0, 100}, {800, 600}, PhotoFit::fit));
}

TEST(ZoomAt, StaysWithinOneToEight) {
  struct Case {
    const char* what;
    double from;
    double factor;
    double to;
  };
  const Case cases[] = {
      {"wheel up from 1", 1, kWheelZoomStep, 1.15},    {"7.5 reaches exactly 8", 7.5, kWheelZoomStep, 8},
      {"at 8 nothing changes", 8, kWheelZoomStep, 8},  {"below 1 resets", 1, 1 / kWheelZoomStep, 1},
      {"out from 2", 2, 1 / kWheelZoomStep, 2 / 1.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QTransform start = QTransform::fromScale(c.from, c.from);
    const QTransform next = zoomAt(start, {100, 50}, c.factor);
    EXPECT_NEAR(largestScale(next), c.to, 1e-9);
  }
  // Below 1 is the identity itself, not a scaled copy elsewhere.
  EXPECT_TRUE(zoomAt(QTransform::fromScale(1.1, 1.1).translate(-30, -20), {10, 10}, 0.5).isIdentity());
  const QTransform atMax = QTransform::fromScale(8, 8).translate(-5, -5);
  EXPECT_EQ(zoomAt(atMax, {100, 100}, kWheelZoomStep), atMax);
}

TEST(ZoomAt, KeepsThePointUnderThePointerAlsoWhenAlreadyPanned) {
  QTransform m = QTransform::fromTranslate(-150, -40);
  m.scale(2, 2);
  const QPointF pointer(300, 200);
  const QPointF contentUnder = m.inverted().map(pointer);
  const QTransform next = zoomAt(m, pointer, kWheelZoomStep);
  EXPECT_NEAR(next.map(contentUnder).x(), pointer.x(), 1e-9);
  EXPECT_NEAR(next.map(contentUnder).y(), pointer.y(), 1e-9);
  EXPECT_NEAR(largestScale(next), 2.3, 1e-9);
}

class Zoom : public ::testing::Test {
 protected:
  Zoom() {
    zoom.setViewWidth(800);
    zoom.setViewHeight(600);
    zoom.setContentWidth(800);
    zoom.setContentHeight(600);
  }
  ZoomController zoom;
};

TEST_F(Zoom, TheSliderZoomsAboutTheCentre) {
  zoom.setSliderScale(4);
  EXPECT_NEAR(zoom.scale(), 4, 1e-9);
  EXPECT_NEAR(zoom.transform().map(QPointF(400, 300)).x(), 400, 1e-9);
  EXPECT_NEAR(zoom.transform().map(QPointF(400, 300)).y(), 300, 1e-9);
  zoom.setSliderScale(20);
  EXPECT_NEAR(zoom.scale(), 8, 1e-9);
}

TEST_F(Zoom, WheelStepsAndDoubleTapGoBackToTheStart) {
  zoom.wheel(700, 500, -120);  // wheel up
  EXPECT_NEAR(zoom.scale(), 1.15, 1e-9);
  zoom.wheel(700, 500, 0);  // no vertical delta zooms out
  EXPECT_NEAR(zoom.scale(), 1, 1e-9);
  zoom.wheel(700, 500, 120);
  EXPECT_TRUE(zoom.transform().isIdentity());
  for (int i = 0; i < 30; ++i) zoom.wheel(10, 10, -120);
  EXPECT_NEAR(zoom.scale(), 8, 1e-9);
  zoom.reset();
  EXPECT_TRUE(zoom.transform().isIdentity());
}

TEST_F(Zoom, PanningNeverLeavesAGapAtAnEdge) {
  zoom.panBy(50, 50);  // nothing to pan at scale 1
  EXPECT_TRUE(zoom.transform().isIdentity());
  EXPECT_FALSE(zoom.canPan());
  zoom.zoomAt(0, 0, 2);
  EXPECT_TRUE(zoom.canPan());
  zoom.panBy(-5000, -5000);
  const QRectF shown = zoom.transform().mapRect(QRectF(0, 0, 800, 600));
  EXPECT_NEAR(shown.right(), 800, 1e-9);
  EXPECT_NEAR(shown.bottom(), 600, 1e-9);
  zoom.panBy(9000, 9000);
  EXPECT_NEAR(zoom.transform().mapRect(QRectF(0, 0, 800, 600)).topLeft().x(), 0, 1e-9);

  // Unconstrained content wider than the view pans along its length only.
  ZoomController wide;
  wide.setViewWidth(800);
  wide.setViewHeight(600);
  wide.setContentWidth(2400);
  wide.setContentHeight(600);
  EXPECT_TRUE(wide.canPan());
  wide.panBy(-10000, -100);
  EXPECT_NEAR(wide.transform().dx(), -1600, 1e-9);
  EXPECT_NEAR(wide.transform().dy(), 0, 1e-9);
}

TEST_F(Zoom, PinchStopsAtTheBoundsInsteadOfResetting) {
  zoom.pinchBy(400, 300, 3);
  EXPECT_NEAR(zoom.scale(), 3, 1e-9);
  zoom.pinchBy(400, 300, 0.1);
  EXPECT_NEAR(zoom.scale(), 1, 1e-9);
  zoom.pinchBy(400, 300, 100);
  EXPECT_NEAR(zoom.scale(), 8, 1e-9);
}

TEST_F(Zoom, MultiTouchIsReportedOnlyWhenItChanges) {
  QSignalSpy reports(&zoom, &ZoomController::multiTouchChanged);
  zoom.reportPointers(1);
  zoom.reportPointers(2);
  zoom.reportPointers(3);
  zoom.reportPointers(1);
  zoom.reset();  // a double tap after the gesture ended: nothing new
  ASSERT_EQ(reports.size(), 2);
  EXPECT_TRUE(reports.at(0).at(0).toBool());
  EXPECT_FALSE(reports.at(1).at(0).toBool());
  zoom.reportPointers(2);
  zoom.reset();
  EXPECT_EQ(reports.size(), 4);
  EXPECT_FALSE(zoom.multiTouch());
}

}  // namespace
}  // namespace ql
