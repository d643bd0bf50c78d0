// Reading an image file for the Windows tools: BMP (24-bit or 8-bit), binary
// PPM or PGM, or anything the Windows imaging component decodes, as RGB
// rows and, for palette and gray files, indices. The robot compares window
// pictures with such images; the test host turns them into documents.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_reader {

// What the file holds, before any image mode is chosen.
enum class SourceKind { kColor, kGray, kIndexed };

struct LoadedImage {
  int width = 0;
  int height = 0;
  SourceKind kind = SourceKind::kColor;
  std::vector<uint8_t> rgb;      // 3 bytes per pixel, top-down, always filled
  std::vector<uint8_t> indices;  // kIndexed and kGray: 1 byte per pixel
  std::vector<RGBQUAD> palette;  // kIndexed: the file's palette; kGray: the identity ramp
};

// False with a reason in *error when the file cannot be read.
bool LoadImageFile(const std::string& path, LoadedImage* image, std::string* error);

}  // namespace image_reader
