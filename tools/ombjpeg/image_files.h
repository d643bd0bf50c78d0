// Reading and writing the image files of ombjpeg, and the conversion between
// such an image and a packed DIB for the library.
//
// Read: binary PPM (P6) and PGM (P5) with 8 or 16 bits per sample (16-bit
// samples scaled to 8), BMP (24-bit, or 8-bit with a gray palette), PNG
// (every colour type and depth), TIFF (8 or 16-bit gray or RGB,
// uncompressed, LZW, Deflate or PackBits) and JPEG (8-bit gray or colour;
// CMYK, YCCK and 12-bit files are refused). The format is told by the file's
// content; the file must be a regular (seekable) one. PNG, TIFF and JPEG are
// read through libpng, libtiff and libjpeg natively and through the Windows Imaging
// Component in the Windows build, which has no decoder for 16-bit gray with
// alpha nor for 16-bit associated alpha. An alpha channel is composited on
// white or dropped. No reader allocates the image before the file has shown
// it can hold it: its declared sizes are checked against the file's size.
// An ICC profile (PNG iCCP, TIFF tag 34675, JPEG APP2 ICC_PROFILE) and EXIF
// (PNG eXIf, JPEG APP1 Exif, a TIFF's orientation and EXIF directory) are
// handed to the caller that asks for them.
// Written: PPM, PGM and BMP.
//
// A failure is reported as text that names the problem, not the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dib_buffer.h"
#include "ombjplug/win_types.h"

namespace ombjpeg {

enum class ImageFileKind { kPpm, kPgm, kBmp24, kBmp8, kPng, kTiff, kJpeg };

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

enum class AlphaMode { kOverWhite, kDrop };

struct ReadOptions {
  AlphaMode alpha = AlphaMode::kOverWhite;
};

// What an image file says of its pixels beside them, as stored: the ICC
// profile's bytes, and the EXIF data from its TIFF header on (without the
// "Exif\0\0" of a JPEG APP1 segment). Empty when the file has none.
struct ImageMetadata {
  std::vector<uint8_t> icc;
  std::vector<uint8_t> exif;
  // What was found but cannot be kept (a damaged profile), one line each.
  std::vector<std::string> notes;
};

// Reads an image file straight into *dib. False with *error set when the
// file cannot be read or is not a supported image; *kind receives the
// file's kind, *metadata (when given) its profile and EXIF.
bool ReadImageIntoDib(const std::string& path, const ReadOptions& options, DibBuffer* dib, ImageFileKind* kind,
                      std::string* error, ImageMetadata* metadata = nullptr);
// An image file read one row at a time, top row first, for a caller that
// does not hold the whole image: the header is read and checked as the whole
// reader checks it, and each row comes in the DIB's form (blue-green-red, or
// gray levels; width samples per channel, no padding).
class ImageRows {
 public:
  virtual ~ImageRows() = default;
  // The next row into pixels; false with *error set.
  virtual bool Next(uint8_t* pixels, std::string* error) = 0;

  int32_t width = 0, height = 0;
  bool gray = false;
};

// Opens path for its rows: PPM, PGM and BMP, and natively PNG (not
// interlaced) and TIFF; *kind and *metadata as ReadImageIntoDib gives them.
// Null with *error empty when the file is none of those (ReadImageIntoDib
// reads it whole); null with *error set when it is one but cannot be read.
std::unique_ptr<ImageRows> OpenImageRows(const std::string& path, const ReadOptions& options, ImageFileKind* kind,
                                         ImageMetadata* metadata, std::string* error);

// The same, as an Image.
bool ReadImageFile(const std::string& path, Image* image, ImageFileKind* kind, std::string* error);

// Where WriteDibImage puts a file's bytes, in order.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // False with *error set stops the write.
  virtual bool Write(const void* data, size_t bytes, std::string* error) = 0;
};

// Writes the rows of a packed or split DIB of 24 bits or 8-bit gray (bits
// null: the rows follow the header and palette) in the given kind: a gray
// image as PGM or 8-bit BMP, either as PPM or 24-bit BMP.
bool WriteDibImage(ImageSink& sink, const BITMAPINFOHEADER* header, const uint8_t* bits, ImageFileKind kind,
                   std::string* error);
// The same into the file `path`, through the replacing writer: `path`
// changes only when the whole file is written (image_file_output.cpp).
bool WriteDibImageFile(const std::string& path, const BITMAPINFOHEADER* header, const uint8_t* bits,
                       ImageFileKind kind, std::string* error);
// The same for an Image.
bool WriteImageFile(const std::string& path, const Image& image, ImageFileKind kind, std::string* error);

// A packed DIB (header, 256-entry identity gray palette for gray, bottom-up
// rows padded to 4 bytes, blue-green-red pixels) of the image.
std::vector<uint8_t> MakePackedDib(const Image& image);
// The image held by a packed or split DIB of 24 bits or 8-bit gray;
// bits null means the rows follow the header and palette.
Image ImageFromDib(const BITMAPINFOHEADER* header, const uint8_t* bits);

}  // namespace ombjpeg
