// The document the test host offers to a module: an image file
// (tools/image_reader) converted to the image mode the host works in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_file_reader.h"

namespace testhost {

struct HostImage {
  int width = 0;
  int height = 0;
  int16_t mode = 0;  // host::kMode...
  int planes = 0;    // 3 for RGB, else 1
  // planes bytes per pixel, rows top-down rowBytes apart (0: packed): RGB
  // order, gray level or palette index. Empty for a generated document,
  // whose samples are computed when asked for.
  std::vector<uint8_t> pixels;
  size_t rowBytes = 0;
  std::vector<RGBQUAD> palette;  // indexed mode: 256 entries

  size_t Stride() const { return rowBytes ? rowBytes : static_cast<size_t>(width) * planes; }
  uint8_t Sample(int x, int y, int plane) const {
    if (pixels.empty()) return GeneratedSample(x, y, plane);
    return pixels[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * planes + plane];
  }
  // A picture with gradients and fine texture, cheap to compute at any size.
  uint8_t GeneratedSample(int x, int y, int plane) const {
    if (planes == 1) return static_cast<uint8_t>((x * 3 + y * 5 + ((x ^ y) & 31)) & 255);
    switch (plane) {
      case 0: return static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      case 1: return static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      default: return static_cast<uint8_t>(((x ^ y) & 63) * 4);
    }
  }
};

// The file reader's types, under the names the test host has always used.
using image_reader::LoadedImage;
using image_reader::LoadImageFile;
using image_reader::SourceKind;

// The natural mode of a file: RGB for colour, grayscale for gray images
// (also 8-bit files with a gray palette), indexed for other palettes.
int16_t NaturalMode(const LoadedImage& image);

// Converts to mode: RGB, grayscale (ITU-R BT.601 luma) or indexed (the
// file's palette, else a 3-3-2 colour cube or a gray ramp). Any other mode
// number gets RGB pixels, so that a module sees an unsupported mode with a
// plausible image.
HostImage ConvertImage(const LoadedImage& image, int16_t mode);

}  // namespace testhost
