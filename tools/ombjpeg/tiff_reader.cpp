// TIFF through libtiff (native build): strip images of 8 or 16-bit unsigned
// gray or RGB samples, chunky, with or without an alpha sample, uncompressed,
// LZW, Deflate or PackBits. Before the DIB is allocated, every strip must lie
// inside the file and the strips together must be able to hold the declared
// pixels at the compression's largest possible ratio. Rows are decoded one
// at a time into a scanline buffer and converted into the DIB.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {
namespace {

// ReadTiff opens the file with its own libtiff handlers, checks the header fields, and only then
// allocates the DIB and converts it row by row. Failures before decoding name the unsupported or
// malformed property; open and decode failures carry the message that OnTiffError stored here. The
// deleters below let every early return release the libtiff handle, the open options and the
// scanline buffer.
struct TiffMessages {
  std::string first;  // the first error libtiff reported
};

// Later errors are dropped because they often just follow from the first. The text is cut to 199
// characters plus the terminator. Returning nonzero tells libtiff not to call its global handler
// as well.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages->first.empty()) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    messages->first = module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

// Swallows warnings; the nonzero result keeps them from the global handler too.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

// Returns false in every case, so a caller can set the error and leave in one statement.
bool Refuse(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

int64_t FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  const int64_t size = RemainingBytes(f);
  std::fclose(f);
  return size;
}

// The strips as libtiff read them from the directory.
std::vector<TiffStrip> StripsOf(TIFF* tif) {
  std::vector<TiffStrip> strips(TIFFNumberOfStrips(tif));
  for (uint32_t s = 0; s < strips.size(); ++s)
    strips[s] = TiffStrip{TIFFGetStrileOffset(tif, s), TIFFGetStrileByteCount(tif, s)};
  return strips;
}

// An opened TIFF whose header passed the checks; its rows decode one at a
// time into the scanline buffer and are converted into DIB samples.
class TiffRows final : public ImageRows {
 public:
  bool Next(uint8_t* pixels, std::string* error) override {
    const uint32_t y = next_++;
    if (TIFFReadScanline(tif_.get(), line_.get(), y, 0) < 0) {
      if (messages_.first.empty()) messages_.first = "row " + std::to_string(y) + " cannot be decoded";
      *error = "unreadable TIFF data: " + messages_.first;
      return false;
    }
    const uint8_t* bytes = line_.get();
    const auto* words = reinterpret_cast<const uint16_t*>(line_.get());
    auto sample = [&](size_t i) -> unsigned { return bits_ == 8 ? bytes[i] : ScaleSample(words[i], 65535); };
    const int colors = gray ? 1 : 3;
    uint8_t* out = pixels;
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(x) * samples_;
      const unsigned a = alpha_ ? sample(at + colors) : 255;
      for (int c = 0; c < colors; ++c) {
        unsigned v = sample(at + c);
        if (minIsWhite_) v = 255 - v;
        if (premultiplied_ && alpha_) {
          v = v + 255 - a;
          v = v > 255 ? 255 : v;
        } else if (alpha_) {
          v = OverWhite(v, a);
        }
        // DIB order: blue, green, red.
        out[gray ? 0 : 2 - c] = static_cast<uint8_t>(v);
      }
      out += colors;
    }
    return true;
  }

  // The header checks of the whole reader; false with *error set.
  bool Open(const std::string& path, const ReadOptions& options, std::vector<uint8_t>* icc, std::string* error);

 private:
  TiffMessages messages_;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> openOptions_;
  std::unique_ptr<TIFF, TiffCloser> tif_;
  std::unique_ptr<uint8_t, MallocFree> line_;
  uint16_t bits_ = 8, samples_ = 1;
  bool alpha_ = false, premultiplied_ = false, minIsWhite_ = false;
  uint32_t next_ = 0;
};

bool TiffRows::Open(const std::string& path, const ReadOptions& options, std::vector<uint8_t>* icc,
                    std::string* error) {
  openOptions_.reset(TIFFOpenOptionsAlloc());
  if (!openOptions_) return Refuse(error, "not enough memory");
  TIFFOpenOptionsSetErrorHandlerExtR(openOptions_.get(), OnTiffError, &messages_);
  TIFFOpenOptionsSetWarningHandlerExtR(openOptions_.get(), OnTiffWarning, nullptr);
  // "m": read, not map, the file: a mapped file's pages stay resident as
  // the strips are decoded.
  tif_.reset(TIFFOpenExt(path.c_str(), "rm", openOptions_.get()));
  if (!tif_) {
    // libtiff opens nothing, silently, when the header points to no directory.
    if (messages_.first.empty()) messages_.first = "the header points to no image directory";
    return Refuse(error, "unreadable TIFF data: " + messages_.first);
  }
  TIFF* tif = tif_.get();

  uint32_t width32 = 0, height32 = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width32) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height32))
    return Refuse(error, "malformed TIFF header (no image size)");
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    return Refuse(error, "malformed TIFF header (no photometric interpretation)");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);

  const bool isGray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (!isGray && photometric != PHOTOMETRIC_RGB)
    return Refuse(error, "TIFF with photometric interpretation " + std::to_string(photometric) +
                             " is not supported (only gray and RGB)");
  if (bits != 8 && bits != 16)
    return Refuse(error, "TIFF with " + std::to_string(bits) + " bits per sample is not supported (only 8 and 16)");
  if (format != SAMPLEFORMAT_UINT) return Refuse(error, "TIFF with non-integer samples is not supported");
  const int colors = isGray ? 1 : 3;
  if (samples < colors) return Refuse(error, "malformed TIFF header (too few samples per pixel)");
  if (planar != PLANARCONFIG_CONTIG && samples > 1) return Refuse(error, "planar TIFF is not supported");
  if (TIFFIsTiled(tif)) return Refuse(error, "tiled TIFF is not supported");
  const int64_t ratio = LargestTiffRatio(compression);
  if (ratio == 0 || !TIFFIsCODECConfigured(compression))
    return Refuse(error, "TIFF compression " + std::to_string(compression) +
                             " is not supported (only none, LZW, Deflate and PackBits)");
  if (!CheckDimensions(width32, height32, error)) return false;

  // The first extra sample is alpha when it says so; others are ignored.
  const uint16_t alphaType = samples > colors && extraCount > 0 && extraTypes ? extraTypes[0] : EXTRASAMPLE_UNSPECIFIED;
  alpha_ = options.alpha == AlphaMode::kOverWhite &&
           (alphaType == EXTRASAMPLE_ASSOCALPHA || alphaType == EXTRASAMPLE_UNASSALPHA);
  premultiplied_ = alphaType == EXTRASAMPLE_ASSOCALPHA;
  minIsWhite_ = photometric == PHOTOMETRIC_MINISWHITE;
  bits_ = bits;
  samples_ = samples;
  width = static_cast<int32_t>(width32);
  height = static_cast<int32_t>(height32);
  gray = isGray;
  const tmsize_t lineBytes = TIFFScanlineSize(tif);
  if (lineBytes < static_cast<tmsize_t>(width32) * samples * (bits / 8))
    return Refuse(error, "malformed TIFF header (scanline size)");
  if (!CheckTiffStrips(StripsOf(tif), FileSize(path), ratio, static_cast<int64_t>(lineBytes) * height32, error))
    return false;
  line_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(lineBytes))));
  if (!line_) return Refuse(error, "not enough memory");
  uint32_t profileBytes = 0;
  void* profile = nullptr;
  if (icc && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile)
    icc->assign(static_cast<const uint8_t*>(profile), static_cast<const uint8_t*>(profile) + profileBytes);
  return true;
}

}  // namespace

bool ReadTiff(const std::string& path, const ReadOptions& options, DibBuffer* dib, std::vector<uint8_t>* icc,
              std::string* error) {
  TiffRows rows;
  if (!rows.Open(path, options, icc, error)) return false;
  if (!AllocateDib(dib, rows.width, rows.height, rows.gray, error)) return false;
  for (int32_t y = 0; y < rows.height; ++y)
    if (!rows.Next(dib->Row(y), error)) return false;
  return true;
}

std::unique_ptr<ImageRows> OpenTiffRows(const std::string& path, const ReadOptions& options,
                                        std::vector<uint8_t>* icc, std::string* error) {
  std::unique_ptr<TiffRows> rows(new TiffRows);
  if (!rows->Open(path, options, icc, error)) return nullptr;
  return rows;
}

}  // namespace detail
}  // namespace ombjpeg
