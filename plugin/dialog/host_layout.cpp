#include "dialog/host_layout.h"

#include <algorithm>
#include <utility>

namespace dialog {

void THostLayout::Reset(uint8_t* bits, int32_t width, int32_t height, int bitCount, int32_t stride,
                        TRegionFiller* filler) {
  bits_ = width > 0 && height > 0 ? bits : nullptr;
  filler_ = filler;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bytesPerPixel_ = bitCount / 8;
  turned_.assign(bits_ ? static_cast<size_t>(height + 1) / 2 : 0, Columns{});
  turnedPixels_ = 0;
}

void THostLayout::Turn(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (!bits_) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, height_);
  right = std::min(right, width_);
  if (top >= bottom || left >= right) return;
  if (filler_) FillBeforeTurning(top, left, bottom, right);
  for (int32_t row = top; row < bottom; ++row) {
    const int32_t pair = std::min(row, height_ - 1 - row);
    Columns& done = turned_[static_cast<size_t>(pair)];
    if (done.low == done.high) {
      TurnColumns(pair, left, right);
      done = Columns{left, right};
      continue;
    }
    // Widening over a gap keeps one span per pair.
    if (left < done.low) {
      TurnColumns(pair, left, done.low);
      done.low = left;
    }
    if (right > done.high) {
      TurnColumns(pair, done.high, right);
      done.high = right;
    }
  }
}

// Each row of the rectangle is turned over the new columns and those already
// turned in its pair, and so is its partner: that much is filled first, in
// runs of rows with the same columns.
void THostLayout::FillBeforeTurning(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  int32_t runTop = top, runLow = 0, runHigh = 0;
  auto flush = [&](int32_t runEnd) {
    if (runEnd <= runTop) return;
    filler_->FillRegion(runTop, runLow, runEnd, runHigh);
    filler_->FillRegion(height_ - runEnd, runLow, height_ - runTop, runHigh);
  };
  for (int32_t row = top; row < bottom; ++row) {
    const Columns& done = turned_[static_cast<size_t>(std::min(row, height_ - 1 - row))];
    const int32_t low = done.low == done.high ? left : std::min(left, done.low);
    const int32_t high = done.low == done.high ? right : std::max(right, done.high);
    if (row == top || low != runLow || high != runHigh) {
      flush(row);
      runTop = row;
      runLow = low;
      runHigh = high;
    }
  }
  flush(bottom);
}

// Columns low .. high - 1 of both rows of the pair: exchanged, and red and
// blue swapped in each pixel of a colour image. The middle row of an odd
// height is its own partner.
void THostLayout::TurnColumns(int32_t pair, int32_t low, int32_t high) {
  uint8_t* upper = bits_ + static_cast<size_t>(pair) * stride_;
  uint8_t* lower = bits_ + static_cast<size_t>(height_ - 1 - pair) * stride_;
  const size_t first = static_cast<size_t>(low) * bytesPerPixel_;
  const size_t end = static_cast<size_t>(high) * bytesPerPixel_;
  if (upper != lower) {
    std::swap_ranges(upper + first, upper + end, lower + first);
    turnedPixels_ += 2 * static_cast<uint64_t>(high - low);
  } else {
    turnedPixels_ += static_cast<uint64_t>(high - low);
  }
  if (bytesPerPixel_ != 3) return;
  for (size_t at = first; at < end; at += 3) {
    std::swap(upper[at], upper[at + 2]);
    if (upper != lower) std::swap(lower[at], lower[at + 2]);
  }
}

}  // namespace dialog
