// PNG through libpng (native build). libpng reports errors by longjmp, so
// everything that must survive one lives in a context outside the setjmp
// frame and is released by its owner afterwards. The file's chunks have been
// checked against its size (CheckPngChunks); libpng's own limits bound what
// a chunk can make it allocate besides, inflated text and profiles included.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {
namespace {

struct PngContext {
  char message[200] = "";
  uint8_t* scratch = nullptr;     // alpha rows before compositing
  png_bytep* rowPointers = nullptr;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// No ancillary chunk we keep (text, palettes, unknown chunks) needs more,
// nor more of them than this.
constexpr png_alloc_size_t kChunkBytesMax = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kChunkCountMax = 256;

// Composites `count` pixels of `channels` samples, alpha last, over white
// into blue-green-red or gray DIB samples.
void StoreRow(const uint8_t* src, int channels, uint32_t count, uint8_t* dst) {
  const int colors = channels - 1;
  for (uint32_t x = 0; x < count; ++x, src += channels, dst += colors) {
    const unsigned a = src[colors];
    for (int c = 0; c < colors; ++c) dst[c] = OverWhite(src[c], a);
  }
}

// Returns false with context->message set on a libpng error. Only plain
// data lives in this frame.
bool Decode(png_structp png, png_infop info, std::FILE* f, const ReadOptions& options, DibBuffer* dib,
            std::vector<uint8_t>* icc, PngContext* context, std::string* error) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kChunkBytesMax);
  png_set_chunk_cache_max(png, kChunkCountMax);
  png_read_info(png, info);
  png_charp profileName = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profileBytes = 0;
  int profileCompression = 0;
  if (icc && png_get_iCCP(png, info, &profileName, &profileCompression, &profile, &profileBytes))
    icc->assign(profile, profile + profileBytes);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!CheckDimensions(width, height, error)) {
    std::snprintf(context->message, sizeof context->message, "%s", error->c_str());
    return false;
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  const bool dropAlpha = options.alpha == AlphaMode::kDrop;
  if (dropAlpha) png_set_strip_alpha(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const bool gray = channels <= 2;
  const bool alpha = channels == 2 || channels == 4;
  if (!AllocateDib(dib, width, height, gray, error)) {
    std::snprintf(context->message, sizeof context->message, "%s", error->c_str());
    return false;
  }
  if (!alpha) {
    // The rows go straight into the DIB, interlaced passes included.
    context->rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!context->rowPointers) png_error(png, "not enough memory");
    for (png_uint_32 y = 0; y < height; ++y) context->rowPointers[y] = dib->Row(static_cast<int32_t>(y));
    png_read_image(png, context->rowPointers);
  } else {
    // An interlaced image with alpha needs all of it before compositing.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const size_t rows = passes > 1 ? height : 1;
    context->scratch = static_cast<uint8_t*>(std::malloc(rowBytes * rows));
    if (!context->scratch) png_error(png, "not enough memory");
    if (passes > 1) {
      context->rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
      if (!context->rowPointers) png_error(png, "not enough memory");
      for (png_uint_32 y = 0; y < height; ++y) context->rowPointers[y] = context->scratch + y * rowBytes;
      png_read_image(png, context->rowPointers);
      for (png_uint_32 y = 0; y < height; ++y)
        StoreRow(context->rowPointers[y], channels, width, dib->Row(static_cast<int32_t>(y)));
    } else {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, context->scratch, nullptr);
        StoreRow(context->scratch, channels, width, dib->Row(static_cast<int32_t>(y)));
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool ReadPng(std::FILE* f, const ReadOptions& options, DibBuffer* dib, std::vector<uint8_t>* icc,
             std::string* error) {
  PngContext context;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "not enough memory";
    return false;
  }
  std::string detail;
  const bool ok = Decode(png, info, f, options, dib, icc, &context, &detail);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(context.scratch);
  std::free(context.rowPointers);
  if (!ok) *error = detail.empty() ? std::string("unreadable PNG data: ") + context.message : detail;
  return ok;
}

}  // namespace detail
}  // namespace ombjpeg
