#pragma once
// The long screenshot's stitching, without a screen: the frames of a page
// captured between scrolls are joined into one tall image. Each frame is
// matched against the one before by row signatures (the colour sums of a
// sample of each row's pixels): a frame that did not move ends the capture;
// otherwise only the rows below the best overlap are kept. The capture
// stops after 20 frames, at 30,000 rows, or when the stitched image would
// pass its memory budget (a wide virtual screen would otherwise need about
// a gigabyte).

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace ql::host {

struct LongCaptureLimits {
  int maxFrames = 20;
  int maxHeight = 30000;
  // The stitched image's pixels (4 bytes each) stay within this many bytes;
  // at 1920 pixels across it allows more than the 30,000 rows.
  std::int64_t maxBytes = std::int64_t{256} * 1024 * 1024;
};

// One signature per pixel row: blue + green + red summed over the pixels at
// x = 0, s, 2s, ... with s = width / 64 (at least 1).
std::vector<std::int64_t> RowSignatures(const QImage& frame);

// The page did not move: as many rows, and the signatures differ by less
// than 40 per row on average.
bool SameFrame(const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current);

struct OverlapMatch {
  int offset = 0;  // where the previous frame's last rows start in the current one
  int rows = 0;    // how many rows were compared
  std::int64_t cost = 0;
};

// Where the last m = min(previous rows / 3, 80) rows of the previous frame
// fit best in the current one (smallest sum of signature differences, the
// first offset on a tie); none when m is below 8, the current frame is
// shorter than m, or the best costs more than 60 per compared row.
std::optional<OverlapMatch> FindOverlap(const std::vector<std::int64_t>& previous,
                                        const std::vector<std::int64_t>& current);

class LongCaptureStitcher {
 public:
  enum class Next {
    kScroll,  // scroll the page and add the next frame
    kDone,
  };
  enum class Stop { kNone, kUnmoved, kFrames, kHeight, kMemory, kBadFrame };

  explicit LongCaptureStitcher(LongCaptureLimits limits = {});

  // Takes the next screen capture. The first frame is kept whole; a later one
  // only with its rows below the overlap with the frame before (whole when
  // there is no acceptable overlap); an unmoved one is dropped.
  Next addFrame(const QImage& frame);

  // Every kept row, top to bottom, in one image (null when nothing was
  // kept); the kept frames are released.
  QImage takeStitched();

  int framesKept() const { return static_cast<int>(frames_.size()); }
  int height() const { return height_; }
  Stop stopReason() const { return stop_; }

 private:
  Next done(Stop why);

  const LongCaptureLimits limits_;
  std::vector<QImage> frames_;
  std::vector<std::int64_t> previous_;
  int width_ = 0;
  int rowLimit_ = 0;
  int height_ = 0;
  int framesSeen_ = 0;
  Stop stop_ = Stop::kNone;
};

}  // namespace ql::host
