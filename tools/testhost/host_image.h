// The document the test host offers to a module: an image loaded from a
// BMP (24-bit or 8-bit), binary PPM or PGM, or anything the Windows imaging
// component decodes, converted to the image mode the host works in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

struct HostImage {
  int width = 0;
  int height = 0;
  int16_t mode = 0;  // host::kMode...
  int planes = 0;    // 3 for RGB, else 1
  // planes bytes per pixel, rows top-down, no padding: RGB order, gray
  // level or palette index.
  std::vector<uint8_t> pixels;
  std::vector<RGBQUAD> palette;  // indexed mode: 256 entries

  uint8_t Sample(int x, int y, int plane) const {
    return pixels[(static_cast<size_t>(y) * width + x) * planes + plane];
  }
};

// What the file holds, before any mode is chosen.
enum class SourceKind { kColor, kGray, kIndexed };

struct LoadedImage {
  int width = 0;
  int height = 0;
  SourceKind kind = SourceKind::kColor;
  std::vector<uint8_t> rgb;      // 3 bytes per pixel, top-down, always filled
  std::vector<uint8_t> indices;  // kIndexed and kGray: 1 byte per pixel
  std::vector<RGBQUAD> palette;  // kIndexed: the file's palette
};

// False with a reason in *error when the file cannot be read.
bool LoadImageFile(const std::string& path, LoadedImage* image, std::string* error);

// The natural mode of a file: RGB for colour, grayscale for gray images
// (also 8-bit files with a gray palette), indexed for other palettes.
int16_t NaturalMode(const LoadedImage& image);

// Converts to mode: RGB, grayscale (ITU-R BT.601 luma) or indexed (the
// file's palette, else a 3-3-2 colour cube or a gray ramp). Any other mode
// number gets RGB pixels, so that a module sees an unsupported mode with a
// plausible image.
HostImage ConvertImage(const LoadedImage& image, int16_t mode);

}  // namespace testhost
