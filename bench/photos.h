// The benchmark's images: real photographs as packed DIBs, and a synthetic
// 12-megapixel image made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombjplug/win_types.h"

namespace omb_bench {

struct Photo {
  std::string name;
  int width = 0, height = 0, stride = 0;
  bool gray = false;
  std::vector<uint8_t> dib;  // packed: header, palette, bottom-up rows

  BITMAPINFO* bmi() { return reinterpret_cast<BITMAPINFO*>(dib.data()); }
  BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }
  uint8_t* bits() { return dib.data() + 40 + (gray ? 1024 : 0); }
  const uint8_t* bits() const { return dib.data() + 40 + (gray ? 1024 : 0); }
  size_t image_size() const { return static_cast<size_t>(stride) * height; }
  double megapixels() const { return static_cast<double>(width) * height / 1e6; }
};

// Throws std::runtime_error with the reader's message.
Photo LoadPhoto(const std::string& path);

// 4000 x 3000 colour, tiled from the colour photographs with every other
// tile mirrored so that no seam cuts through a block pattern.
Photo TwelveMegapixels(const std::vector<Photo>& photos);

}  // namespace omb_bench
