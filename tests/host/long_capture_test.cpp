// The long screenshot's stitching on synthetic pages: frames cut from a tall
// picture at known scroll positions must give the picture back, and the
// capture must stop where its limits say.
#include "host/overlays/long_capture.h"

#include "tests/host/image_compare.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ql::host {
namespace {

QImage page(int width, int height, double phase = 0) { return test::stripedPage(width, height, phase); }

QImage rows(const QImage& img, int top, int height) { return img.copy(0, top, img.width(), height); }

// The first row where two pictures differ, or -1.
int firstDifferentRow(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 0;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0) return y;
  }
  return -1;
}

using Next = LongCaptureStitcher::Next;
using Stop = LongCaptureStitcher::Stop;

TEST(LongCaptureTest, ScrolledFramesGiveThePageBack) {
  // 600-row frames scrolled by 400 rows overlap by 200; the last scroll is
  // cut short by the page's end, and then the page no longer moves.
  const QImage whole = page(640, 2000);
  const std::vector<int> tops = {0, 400, 800, 1200, 1400, 1400};
  LongCaptureStitcher stitcher;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const Next next = stitcher.addFrame(rows(whole, tops[i], 600));
    EXPECT_EQ(next, i + 1 < tops.size() ? Next::kScroll : Next::kDone) << i;
  }
  EXPECT_EQ(stitcher.stopReason(), Stop::kUnmoved);
  EXPECT_EQ(stitcher.framesKept(), 5);
  const QImage stitched = stitcher.takeStitched();
  EXPECT_EQ(stitched.size(), whole.size());
  // No band repeated and none missing.
  EXPECT_EQ(firstDifferentRow(stitched, whole), -1);
}

TEST(LongCaptureTest, WhereEachFrameJoins) {
  const QImage a = page(640, 600);
  const QImage other = page(640, 600, 1.7);
  struct Case {
    const char* what;
    QImage first, second;
    Next next;
    int height;  // of the stitched picture
    QImage expected;
  };
  QImage twice(640, 1200, QImage::Format_RGB32);
  {
    QPainter p(&twice);
    p.drawImage(0, 0, a);
    p.drawImage(0, 600, other);
  }
  const QImage tall = page(640, 900);
  const Case cases[] = {
      {"the page did not move: the second frame is dropped", a, a, Next::kDone, 600, a},
      {"no acceptable overlap: appended whole", a, other, Next::kScroll, 1200, twice},
      {"scrolled by 300 rows: only the new rows are kept", rows(tall, 0, 600), rows(tall, 300, 600), Next::kScroll, 900,
       tall},
      {"frames too short to compare (under 24 rows) are appended whole", rows(tall, 0, 20), rows(tall, 10, 20),
       Next::kScroll, 40, QImage()},
  };
  for (const Case& c : cases) {
    LongCaptureStitcher stitcher;
    ASSERT_EQ(stitcher.addFrame(c.first), Next::kScroll) << c.what;
    EXPECT_EQ(stitcher.addFrame(c.second), c.next) << c.what;
    const QImage stitched = stitcher.takeStitched();
    EXPECT_EQ(stitched.height(), c.height) << c.what;
    if (!c.expected.isNull()) EXPECT_EQ(firstDifferentRow(stitched, c.expected), -1) << c.what;
  }
}

TEST(LongCaptureTest, StopsAtItsLimits) {
  struct Case {
    const char* what;
    LongCaptureLimits limits;
    int width, frameHeight, step;  // step 0: each frame from an unrelated page
    int framesTaken;
    int height;
    Stop stop;
  };
  const Case cases[] = {
      // An endless page: 300-row frames scrolled by 100 rows.
      {"20 frames", {}, 320, 300, 100, 20, 300 + 19 * 100, Stop::kFrames},
      // 1700 rows each, none overlapping: the 18th frame passes 30,000 rows
      // and is cut there.
      {"30,000 rows", {}, 64, 1700, 0, 18, 30000, Stop::kHeight},
      // Room for 1,000 rows of 640 pixels: the second frame is cut to fit.
      {"the memory budget", {20, 30000, std::int64_t{4} * 640 * 1000}, 640, 600, 0, 2, 1000, Stop::kMemory},
  };
  for (const Case& c : cases) {
    const QImage endless = c.step > 0 ? page(c.width, c.frameHeight + 40 * c.step) : QImage();
    LongCaptureStitcher stitcher(c.limits);
    int taken = 0;
    Next next = Next::kScroll;
    while (next == Next::kScroll && taken < 100) {
      const QImage frame =
          c.step > 0 ? rows(endless, taken * c.step, c.frameHeight) : page(c.width, c.frameHeight, 0.9 * taken + 0.3);
      ++taken;
      next = stitcher.addFrame(frame);
    }
    EXPECT_EQ(taken, c.framesTaken) << c.what;
    EXPECT_EQ(stitcher.height(), c.height) << c.what;
    EXPECT_EQ(stitcher.stopReason(), c.stop) << c.what;
    const QImage stitched = stitcher.takeStitched();
    EXPECT_EQ(stitched.size(), QSize(c.width, c.height)) << c.what;
    if (c.step > 0) EXPECT_EQ(firstDifferentRow(stitched, rows(endless, 0, c.height)), -1) << c.what;
  }
}

TEST(LongCaptureTest, AFrameOfAnotherWidthEndsTheCaptureWithWhatWasKept) {
  LongCaptureStitcher stitcher;
  ASSERT_EQ(stitcher.addFrame(page(640, 600)), Next::kScroll);
  EXPECT_EQ(stitcher.addFrame(page(800, 600, 2)), Next::kDone);
  EXPECT_EQ(stitcher.stopReason(), Stop::kBadFrame);
  EXPECT_EQ(stitcher.takeStitched().size(), QSize(640, 600));
  // Nothing captured, nothing to save.
  LongCaptureStitcher empty;
  EXPECT_EQ(empty.addFrame(QImage()), Next::kDone);
  EXPECT_TRUE(empty.takeStitched().isNull());
}

TEST(LongCaptureTest, SignaturesAndTheOverlapSearch) {
  // Every 10th pixel of a 640-pixel row: 64 samples.
  QImage img(640, 2, QImage::Format_RGB32);
  img.fill(qRgb(1, 2, 3));
  img.setPixel(5, 0, qRgb(100, 100, 100));  // not sampled
  img.setPixel(10, 1, qRgb(10, 20, 30));    // sampled
  EXPECT_EQ(RowSignatures(img), (std::vector<std::int64_t>{64 * 6, 63 * 6 + 60}));

  // A page of equal rows matches everywhere: the first offset wins.
  const std::vector<std::int64_t> flat(90, 500);
  auto match = FindOverlap(flat, flat);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->offset, 0);
  EXPECT_EQ(match->rows, 30);
  // Off by up to 60 per compared row still matches; more does not.
  std::vector<std::int64_t> near = flat;
  for (auto& v : near) v += 60;
  EXPECT_TRUE(FindOverlap(flat, near).has_value());
  for (auto& v : near) v += 1;
  EXPECT_FALSE(FindOverlap(flat, near).has_value());
  // Under 40 per row on average is the same frame.
  std::vector<std::int64_t> shifted = flat;
  for (auto& v : shifted) v += 39;
  EXPECT_TRUE(SameFrame(flat, shifted));
  for (auto& v : shifted) v += 1;
  EXPECT_FALSE(SameFrame(flat, shifted));
}

}  // namespace
}  // namespace ql::host
