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
#include <vector>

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

// TIFF strips: where each lies and how many bytes it has.
struct TiffStrip {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};
// The most bytes one byte of data can decode to under a TIFF compression
// code; 0 for the codes the readers do not take.
int64_t LargestTiffRatio(uint16_t compression);
// Every strip inside the file, and enough of them for `needed` bytes of
// decoded rows at `ratio`; otherwise false with the reason.
bool CheckTiffStrips(const std::vector<TiffStrip>& strips, int64_t fileSize, int64_t ratio, int64_t needed,
                     std::string* error);

// A TIFF's orientation and EXIF directory as the EXIF of a JPEG's APP1
// (tiff_exif.cpp); empty when it has nothing to carry.
std::vector<uint8_t> ReadTiffExif(std::FILE* f);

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

// A BMP's pixel rows: what its header says, checked (format, palette, the
// file holds every row), for the whole reader and the row reader.
struct BmpLayout {
  int32_t width = 0, height = 0;
  bool topDown = false;
  uint16_t bitCount = 24;   // 24, or 8 with a gray palette
  int32_t stride = 0;       // of the file's rows, which is the DIB's
  uint32_t dataOffset = 0;  // of the first row in the file
  bool identity = true;     // 8-bit: every index is its own gray level
  uint8_t grayOf[256];      // 8-bit: the gray level of each index
};
// The file is positioned at its start.
bool ReadBmpHeader(std::FILE* f, BmpLayout* layout, std::string* error);

// The row readers of OpenImageRows. The file is positioned as for the whole
// readers; the row reader keeps it open.
std::unique_ptr<ImageRows> OpenPnmRows(std::FILE* f, bool gray, std::string* error);
std::unique_ptr<ImageRows> OpenBmpRows(std::FILE* f, std::string* error);
#if !defined(_WIN32)
// Null with *error empty for an interlaced PNG: its rows are complete only
// once the whole image is decoded.
std::unique_ptr<ImageRows> OpenPngRows(std::FILE* f, const ReadOptions& options, std::vector<uint8_t>* icc,
                                       std::string* error);
std::unique_ptr<ImageRows> OpenTiffRows(const std::string& path, const ReadOptions& options,
                                        std::vector<uint8_t>* icc, std::string* error);
#endif

// A JPEG file's frame header and what came before its first scan.
struct JpegHeader {
  int width = 0, height = 0, components = 0, precision = 0;
  bool progressive = false;
  int adobeTransform = -1;  // APP14's colour transform, -1 without one
};
// Walks the segments up to the first scan: false (with *error) for a file
// no reader here decodes (12-bit, CMYK, YCCK, lossless) or one too small for
// the frame it declares. *metadata, when given, receives APP1's EXIF and the
// ICC profile of the APP2 segments.
bool ReadJpegHeader(std::FILE* f, JpegHeader* header, ImageMetadata* metadata, std::string* error);

#if defined(_WIN32)
// PNG, TIFF and JPEG through the Windows Imaging Component; a file whose header
// says gray (with or without alpha) becomes a gray DIB, as with libpng and
// libtiff.
// The same check of the first directory's strips, made before the imaging
// component sees the file; what it cannot read is left to the decoder.
bool CheckTiffLayout(std::FILE* f, std::string* error);
// *icc, when given, receives the frame's ICC profile.
bool ReadWithImagingComponent(const std::string& path, const ReadOptions& options, DibBuffer* dib,
                              std::vector<uint8_t>* icc, std::string* error);
#else
// *icc, when given, receives the file's ICC profile.
bool ReadPng(std::FILE* f, const ReadOptions& options, DibBuffer* dib, std::vector<uint8_t>* icc,
             std::string* error);
bool ReadTiff(const std::string& path, const ReadOptions& options, DibBuffer* dib, std::vector<uint8_t>* icc,
              std::string* error);
// The file is one ReadJpegHeader accepted.
bool ReadJpeg(std::FILE* f, const JpegHeader& header, DibBuffer* dib, std::string* error);
#endif

}  // namespace detail
}  // namespace ombjpeg
