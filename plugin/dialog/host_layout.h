// The layout of a reconstruction for the host's display routine, made only
// where the pane shows it. The routine reads top-down rows in red-green-blue
// order; the encoder reconstructs a DIB body (bottom-up rows, blue-green-red).
// Turning the whole image after every preview costs as much as a tenth of the
// preview on a large photograph while the pane shows a few hundred rows and
// columns of it, so the pane turns in place only the rectangles it is about to
// hand the host, each the first time it is needed.
//
// Turning exchanges memory row y with row height - 1 - y (and red with blue),
// so what has been turned is kept per pair of rows, as one span of columns; a
// rectangle that does not touch a pair's span widens it over the gap, so each
// pixel is turned at most once per reconstruction. Wherever it has turned, the
// buffer holds exactly what ExchangeRows and RevertColors make of the whole.
//
// A reconstruction may itself be made only where it is needed (the encoder's
// deferred preview): given a filler, the layout has it fill both rows of
// every pair it is about to exchange, over the columns it turns, first.
// Portable: tested natively.
#pragma once

#include <cstdint>
#include <vector>

namespace dialog {

// Fills rows top .. bottom - 1, columns left .. right - 1 (image
// coordinates, counted from the top) of a reconstruction made on demand;
// what it filled before stays as it is.
class TRegionFiller {
 public:
  virtual void FillRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) = 0;

 protected:
  ~TRegionFiller() = default;
};

class THostLayout {
 public:
  // A new reconstruction in bits: width x height pixels of bitCount 24
  // (blue-green-red) or 8 (gray) bits, rows stride bytes apart, bottom-up.
  // Nothing of it is turned yet. Null bits hold nothing. A filler, when
  // given, makes the reconstruction where it is about to be turned.
  void Reset(uint8_t* bits, int32_t width, int32_t height, int bitCount, int32_t stride,
             TRegionFiller* filler = nullptr);
  // Whether bits is the reconstruction of the last Reset.
  bool Holds(const void* bits) const { return bits_ && bits_ == bits; }
  // Makes rows top .. bottom - 1 and columns left .. right - 1 (image
  // coordinates, counted from the top; clipped to the image) top-down and
  // red-green-blue, unless they already are.
  void Turn(int32_t top, int32_t left, int32_t bottom, int32_t right);
  // Pixels turned since the last Reset.
  uint64_t TurnedPixels() const { return turnedPixels_; }

 private:
  struct Columns {
    int32_t low = 0, high = 0;  // empty when equal
  };
  void TurnColumns(int32_t pair, int32_t low, int32_t high);
  void FillBeforeTurning(int32_t top, int32_t left, int32_t bottom, int32_t right);

  uint8_t* bits_ = nullptr;
  TRegionFiller* filler_ = nullptr;
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  int bytesPerPixel_ = 0;
  std::vector<Columns> turned_;  // by pair: the smaller row of the pair
  uint64_t turnedPixels_ = 0;
};

}  // namespace dialog
