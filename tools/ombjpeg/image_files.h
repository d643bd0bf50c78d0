// Reading and writing the image files of ombjpeg: binary PPM (P6), PGM (P5)
// and uncompressed BMP (24-bit, or 8-bit with a gray palette), and the
// conversion between such an image and a packed DIB for the library.
//
// Readers check the header completely (magic, dimensions, maxval 255, BMP
// fields) and that the file holds all pixel data before they allocate; a
// failure is reported as text that names the problem, not the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ombjplug/win_types.h"

namespace ombjpeg {

enum class ImageFileKind { kPpm, kPgm, kBmp24, kBmp8 };

// Pixels top row first: three bytes (red, green, blue) per pixel for colour,
// one for gray.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  bool gray = false;
  std::vector<uint8_t> pixels;
};

// The largest image the tool accepts: a JPEG frame's 16-bit sides, and a
// pixel count whose buffers a 32-bit process can still allocate.
constexpr int32_t kMaxSide = 65535;
constexpr int64_t kMaxPixels = int64_t{1} << 27;

// False with *error set when the file cannot be read or is not a supported
// image. *kind receives the file's kind.
bool ReadImageFile(const std::string& path, Image* image, ImageFileKind* kind, std::string* error);
// Writes the image in the given kind (a gray image as PGM or 8-bit BMP, a
// colour one as PPM or 24-bit BMP; other pairings are converted).
bool WriteImageFile(const std::string& path, const Image& image, ImageFileKind kind, std::string* error);

// A packed DIB (header, 256-entry identity gray palette for gray, bottom-up
// rows padded to 4 bytes, blue-green-red pixels) of the image.
std::vector<uint8_t> MakePackedDib(const Image& image);
// The image held by a packed or split DIB of 24 bits or 8-bit gray;
// bits null means the rows follow the header and palette.
Image ImageFromDib(const BITMAPINFOHEADER* header, const uint8_t* bits);

}  // namespace ombjpeg
