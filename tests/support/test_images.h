// Small test images as packed DIBs in ordinary memory, and file helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ombjplug/win_types.h"

namespace omb_test {

struct Rgb {
  uint8_t r, g, b;
};

// A packed DIB (40-byte header, palette, bottom-up rows) in a byte vector.
class PackedDib {
 public:
  // 24-bit colour; pixel(x, y) gives the colour of column x, image row y
  // counted from the top.
  static PackedDib Color(int width, int height, const std::function<Rgb(int x, int y)>& pixel);
  // 8-bit with the identity gray palette (or `palette` when given).
  static PackedDib Gray(int width, int height, const std::function<uint8_t(int x, int y)>& value,
                        const std::vector<RGBQUAD>* palette = nullptr);

  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(bytes_.data()); }
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes_.data()); }
  uint8_t* bits() { return bytes_.data() + bits_offset_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  size_t image_size() const { return static_cast<size_t>(stride_) * height_; }
  // Pixel access in image coordinates (row 0 at the top).
  Rgb At(int x, int y) const;
  uint8_t GrayAt(int x, int y) const;

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_offset_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0, bit_count_ = 24;
};

// A deterministic, asymmetric photo-like pattern (gradients, edges, noise).
Rgb PatternPixel(int x, int y, int width, int height);
// The whole pattern as top-down rows of red, green, blue bytes, no padding.
std::vector<uint8_t> PatternRgb(int width, int height);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
// A fresh path for a test artefact inside the build tree.
std::string OutputPath(const std::string& name);

}  // namespace omb_test
