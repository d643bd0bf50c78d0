// The readers behind ReadImageIntoDib, one per format, and what they share.
// Each checks the header completely and, where the format says how much
// pixel data follows, that the file holds it (compressed data: that it could
// decode to the declared rows at the codec's largest ratio), before it
// allocates the DIB; then it writes every pixel row once, straight into the
// DIB.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dib_buffer.h"
#include "image_files.h"

namespace ombjpeg {
namespace detail {

bool CheckDimensions(int64_t width, int64_t height, std::string* error);
// Allocates the DIB, or sets *error to the memory message.
bool AllocateDib(DibBuffer* dib, int64_t width, int64_t height, bool gray, std::string* error);
int64_t RemainingBytes(std::FILE* f);

// A colour over white: the rounding of (c * a + 255 * (255 - a)) / 255.
inline uint8_t OverWhite(unsigned c, unsigned a) {
  return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}
// A sample of 0..maxval to 0..255, rounded to nearest.
inline uint8_t ScaleSample(unsigned v, unsigned maxval) {
  return static_cast<uint8_t>((v * 255u + maxval / 2) / maxval);
}

// The file is positioned after its magic bytes (PNM) or at its start.
bool ReadPnm(std::FILE* f, bool gray, DibBuffer* dib, std::string* error);
bool ReadBmp(std::FILE* f, DibBuffer* dib, ImageFileKind* kind, std::string* error);

// A binary PNM's pixel rows: what its header says, checked (dimensions,
// maxval, the file holds every row), for readers that take the rows one by
// one (ReadPnm, and the band reader of ombjpeg encode).
struct PnmLayout {
  int32_t width = 0, height = 0;
  bool gray = false;
  unsigned maxval = 255;
  size_t rowBytes = 0;  // in the file
};
bool ReadPnmHeader(std::FILE* f, bool gray, PnmLayout* layout, std::string* error);
// One file row to one DIB row (blue-green-red, or gray levels).
void ConvertPnmRow(const PnmLayout& layout, const uint8_t* in, uint8_t* out);
#if defined(_WIN32)
// PNG and TIFF through the Windows Imaging Component; a file whose header
// says gray (with or without alpha) becomes a gray DIB, as with libpng and
// libtiff.
bool ReadWithImagingComponent(const std::string& path, const ReadOptions& options, DibBuffer* dib,
                              std::string* error);
#else
bool ReadPng(std::FILE* f, const ReadOptions& options, DibBuffer* dib, std::string* error);
bool ReadTiff(const std::string& path, const ReadOptions& options, DibBuffer* dib, std::string* error);
#endif

}  // namespace detail
}  // namespace ombjpeg
