// Image-sized buffers of ombjpeg: a packed DIB that the readers fill in
// place, and the plain blocks around it (the preview reconstruction). Their
// memory is neither cleared nor copied: every byte is written once by the
// code that fills it, and natively large blocks are backed by huge pages so
// that first touching them costs few page faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ombjplug/win_types.h"

namespace ombjpeg {

struct LargeBlockFree {
  void operator()(uint8_t* p) const;
};
using LargeBlock = std::unique_ptr<uint8_t[], LargeBlockFree>;

// Null when the memory cannot be had (never throws).
LargeBlock AllocateLargeBlock(size_t bytes);

// A packed DIB: header, a 256-entry identity gray palette for gray images,
// bottom-up rows padded to 4 bytes, blue-green-red pixels.
class DibBuffer {
 public:
  // False when the memory cannot be had. The row padding is cleared; the
  // pixels are left for the reader.
  bool Allocate(int32_t width, int32_t height, bool gray);

  bool empty() const { return !block_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool gray() const { return gray_; }
  int channels() const { return gray_ ? 1 : 3; }
  int32_t stride() const { return stride_; }
  size_t image_size() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }
  size_t size() const { return bits_offset() + image_size(); }
  size_t bits_offset() const { return 40 + (gray_ ? 1024 : 0); }

  uint8_t* data() { return block_.get(); }
  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(block_.get()); }
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(block_.get()); }
  uint8_t* bits() { return block_.get() + bits_offset(); }
  // Row y counted from the top of the image.
  uint8_t* Row(int32_t y) { return bits() + static_cast<size_t>(height_ - 1 - y) * stride_; }

 private:
  LargeBlock block_;
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  bool gray_ = false;
};

}  // namespace ombjpeg
