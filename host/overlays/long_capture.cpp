/*
 * Joins successive captures of a scrolling page into one tall image. `addFrame` reduces a capture
 * to one number per row, compares these with the numbers of the capture before, and keeps only the
 * rows that are new. Its answer tells the caller whether to scroll and capture again; once it has
 * said `kDone` it takes no more frames. `takeStitched` then copies the kept pieces under each
 * other.
 */
#include "host/overlays/long_capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ql::host {

std::vector<std::int64_t> RowSignatures(const QImage& frame) {
  const QImage img = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
                         ? frame
                         : frame.convertToFormat(QImage::Format_RGB32);
  const int w = img.width();
  // A row 1920 pixels wide is sampled every 30 pixels, 64 samples in all; below 128 pixels every
  // pixel counts.
  const int step = w / 64 > 1 ? w / 64 : 1;
  std::vector<std::int64_t> out(static_cast<std::size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    std::int64_t sum = 0;
    for (int x = 0; x < w; x += step) sum += qBlue(line[x]) + qGreen(line[x]) + qRed(line[x]);
    out[static_cast<std::size_t>(y)] = sum;
  }
  return out;
}

bool SameFrame(const std::vector<std::int64_t>& previous, const std::vector<std::int64_t>& current) {
  if (previous.size() != current.size()) return false;
  std::int64_t diff = 0;
  for (std::size_t i = 0; i < current.size(); ++i) diff += std::llabs(previous[i] - current[i]);
  // For 1000 rows the total must stay below 40,000, so a small change such as a blinking cursor
  // still counts as unmoved.
  return diff < 40 * static_cast<std::int64_t>(current.size());
}

std::optional<OverlapMatch> FindOverlap(const std::vector<std::int64_t>& previous,
                                        const std::vector<std::int64_t>& current) {
  const int prevRows = static_cast<int>(previous.size());
  const int curRows = static_cast<int>(current.size());
  // A previous frame of 1080 rows gives 80 rows to compare; one of fewer than 24 gives less than 8
  // and no match.
  const int m = std::min(prevRows / 3, 80);
  if (m < 8 || curRows < m) return std::nullopt;
  const std::int64_t* tail = previous.data() + (prevRows - m);
  std::optional<OverlapMatch> best;
  // If the page moved up by 400 rows between two frames of 1080, the previous rows 1000 to 1079
  // are found at offset 600.
  for (int o = 0; o + m <= curRows; ++o) {
    std::int64_t cost = 0;
    for (int i = 0; i < m; ++i) {
      cost += std::llabs(tail[i] - current[static_cast<std::size_t>(o + i)]);
      // Already no better than the best: the rest cannot help.
      if (best && cost >= best->cost) break;
    }
    if (!best || cost < best->cost) best = OverlapMatch{o, m, cost};
  }
  if (!best || best->cost > 60 * static_cast<std::int64_t>(m)) return std::nullopt;
  return best;
}

LongCaptureStitcher::LongCaptureStitcher(LongCaptureLimits limits) : limits_(limits) {}

LongCaptureStitcher::Next LongCaptureStitcher::done(Stop why) {
  // The first reason stays, whatever later calls report.
  if (stop_ == Stop::kNone) stop_ = why;
  return Next::kDone;
}

LongCaptureStitcher::Next LongCaptureStitcher::addFrame(const QImage& captured) {
  if (stop_ != Stop::kNone) return Next::kDone;
  ++framesSeen_;
  if (captured.isNull() || captured.width() < 1 || (width_ != 0 && captured.width() != width_)) {
    // A screen that changed size under the capture: keep what matches.
    return done(Stop::kBadFrame);
  }
  const QImage frame = captured.convertToFormat(QImage::Format_RGB32);
  std::vector<std::int64_t> signatures = RowSignatures(frame);
  int from = 0;
  if (width_ == 0) {
    width_ = frame.width();
    // The budget of 256 MiB allows 34,952 rows at 1920 pixels across, so the height limit decides;
    // at 3840 it allows 17,476, so memory does.
    const std::int64_t budgetRows = limits_.maxBytes / (std::int64_t{4} * width_);
    rowLimit_ = static_cast<int>(std::min<std::int64_t>(limits_.maxHeight, budgetRows));
  } else {
    if (SameFrame(previous_, signatures)) return done(Stop::kUnmoved);
    if (const auto match = FindOverlap(previous_, signatures)) {
      // The first row below the match: offset 600 with 80 compared rows keeps the current frame
      // from row 680 on, its last 400 rows of 1080.
      const int c = match->offset + match->rows;
      if (c >= 1 && c < frame.height()) from = c;
    }
  }
  // The whole frame's signatures are stored, even if fewer rows are kept, since the next capture
  // overlaps with the full screen.
  previous_ = std::move(signatures);
  // Only as many rows as the limits leave room for.
  const int rows = std::min(frame.height() - from, rowLimit_ - height_);
  if (rows > 0) {
    frames_.push_back(from == 0 && rows == frame.height() ? frame : frame.copy(0, from, width_, rows));
    if (frames_.back().isNull()) {
      // The copy failed (no memory): the frames so far still make an image.
      frames_.pop_back();
      return done(Stop::kMemory);
    }
    // Counted only after the copy succeeded, so `height_` stays the sum of the kept frames'
    // heights, on which the copy loop in `takeStitched` relies.
    height_ += rows;
  }
  if (height_ >= rowLimit_) return done(rowLimit_ < limits_.maxHeight ? Stop::kMemory : Stop::kHeight);
  if (framesSeen_ >= limits_.maxFrames) return done(Stop::kFrames);
  return Next::kScroll;
}

QImage LongCaptureStitcher::takeStitched() {
  std::vector<QImage> frames = std::move(frames_);
  frames_.clear();
  if (frames.empty() || width_ < 1 || height_ < 1) return {};
  QImage out(width_, height_, QImage::Format_RGB32);
  if (out.isNull()) return {};
  int y = 0;
  for (QImage& f : frames) {
    for (int row = 0; row < f.height(); ++row, ++y) {
      // Copied row by row because the two images may pad their lines differently; four bytes per
      // pixel holds because every kept frame is RGB32 and `width_` across.
      std::memcpy(out.scanLine(y), f.constScanLine(row), static_cast<std::size_t>(width_) * 4);
    }
    f = QImage();  // released as soon as it is copied
  }
  return out;
}

}  // namespace ql::host
