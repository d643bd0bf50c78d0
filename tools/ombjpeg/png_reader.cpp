// PNG through libpng (native build). libpng reports errors by longjmp, so
// everything that must survive one lives in a context outside the setjmp
// frame and is released by its owner afterwards. The file's chunks have been
// checked against its size (CheckPngChunks); libpng's own limits bound what
// a chunk can make it allocate besides, inflated text and profiles included.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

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

// What the decoder gives once its transforms are set: DIB samples, blue
// first, an alpha sample last where one is left.
struct PngLayout {
  png_uint_32 width = 0, height = 0;
  int channels = 0;
  int passes = 1;
  bool gray() const { return channels <= 2; }
  bool alpha() const { return channels == 2 || channels == 4; }
};

// Reads the header (and the profile into *icc) and sets the transforms.
// Returns false with context->message set on a libpng error. Only plain
// data lives in the frames that set a jump.
bool BeginPng(png_structp png, png_infop info, std::FILE* f, const ReadOptions& options, std::vector<uint8_t>* icc,
              PngContext* context, PngLayout* layout, std::string* error) {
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
  layout->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout->width = width;
  layout->height = height;
  layout->channels = png_get_channels(png, info);
  return true;
}

// The whole image into the DIB, as BeginPng left the decoder.
bool DecodePng(png_structp png, png_infop info, const PngLayout& layout, DibBuffer* dib, PngContext* context) {
  if (setjmp(png_jmpbuf(png))) return false;
  const png_uint_32 width = layout.width, height = layout.height;
  if (!layout.alpha()) {
    // The rows go straight into the DIB, interlaced passes included.
    context->rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!context->rowPointers) png_error(png, "not enough memory");
    for (png_uint_32 y = 0; y < height; ++y) context->rowPointers[y] = dib->Row(static_cast<int32_t>(y));
    png_read_image(png, context->rowPointers);
  } else {
    // An interlaced image with alpha needs all of it before compositing.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const size_t rows = layout.passes > 1 ? height : 1;
    context->scratch = static_cast<uint8_t*>(std::malloc(rowBytes * rows));
    if (!context->scratch) png_error(png, "not enough memory");
    if (layout.passes > 1) {
      context->rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
      if (!context->rowPointers) png_error(png, "not enough memory");
      for (png_uint_32 y = 0; y < height; ++y) context->rowPointers[y] = context->scratch + y * rowBytes;
      png_read_image(png, context->rowPointers);
      for (png_uint_32 y = 0; y < height; ++y)
        StoreRow(context->rowPointers[y], layout.channels, width, dib->Row(static_cast<int32_t>(y)));
    } else {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, context->scratch, nullptr);
        StoreRow(context->scratch, layout.channels, width, dib->Row(static_cast<int32_t>(y)));
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

// One row of a progressive (not interlaced) image into pixels; the end of
// the file is read after the last one, as the whole reader reads it.
bool DecodePngRow(png_structp png, const PngLayout& layout, bool last, uint8_t* pixels, PngContext* context) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (layout.alpha()) {
    png_read_row(png, context->scratch, nullptr);
    StoreRow(context->scratch, layout.channels, layout.width, pixels);
  } else {
    png_read_row(png, pixels, nullptr);
  }
  if (last) png_read_end(png, nullptr);
  return true;
}

// The decoder's structures and the context that outlives a jump.
class PngDecoder {
 public:
  PngDecoder() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context_, OnPngError, OnPngWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
  }
  ~PngDecoder() {
    png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    std::free(context_.scratch);
    std::free(context_.rowPointers);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  bool Begin(std::FILE* f, const ReadOptions& options, std::vector<uint8_t>* icc, std::string* error) {
    if (!info_) {
      *error = "not enough memory";
      return false;
    }
    return Check(BeginPng(png_, info_, f, options, icc, &context_, &layout_, &detail_), error);
  }
  bool Decode(DibBuffer* dib, std::string* error) {
    if (!AllocateDib(dib, layout_.width, layout_.height, layout_.gray(), error)) return false;
    return Check(DecodePng(png_, info_, layout_, dib, &context_), error);
  }
  bool DecodeRow(bool last, uint8_t* pixels, std::string* error) {
    if (layout_.alpha() && !context_.scratch) {
      context_.scratch = static_cast<uint8_t*>(std::malloc(png_get_rowbytes(png_, info_)));
      if (!context_.scratch) {
        *error = "not enough memory";
        return false;
      }
    }
    return Check(DecodePngRow(png_, layout_, last, pixels, &context_), error);
  }
  const PngLayout& layout() const { return layout_; }

 private:
  bool Check(bool ok, std::string* error) const {
    if (!ok) *error = detail_.empty() ? std::string("unreadable PNG data: ") + context_.message : detail_;
    return ok;
  }

  PngContext context_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngLayout layout_;
  std::string detail_;  // a refusal of ours, not libpng's
};

class PngRows final : public ImageRows {
 public:
  PngRows(std::FILE* f, std::unique_ptr<PngDecoder> decoder) : file_(f), decoder_(std::move(decoder)) {
    width = static_cast<int32_t>(decoder_->layout().width);
    height = static_cast<int32_t>(decoder_->layout().height);
    gray = decoder_->layout().gray();
  }
  ~PngRows() override {
    decoder_.reset();
    std::fclose(file_);
  }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  bool Next(uint8_t* pixels, std::string* error) override {
    return decoder_->DecodeRow(++next_ == height, pixels, error);
  }

 private:
  std::FILE* file_;
  std::unique_ptr<PngDecoder> decoder_;
  int32_t next_ = 0;
};

}  // namespace

bool ReadPng(std::FILE* f, const ReadOptions& options, DibBuffer* dib, std::vector<uint8_t>* icc,
             std::string* error) {
  PngDecoder decoder;
  return decoder.Begin(f, options, icc, error) && decoder.Decode(dib, error);
}

std::unique_ptr<ImageRows> OpenPngRows(std::FILE* f, const ReadOptions& options, std::vector<uint8_t>* icc,
                                       std::string* error) {
  std::unique_ptr<PngDecoder> decoder(new PngDecoder);
  if (!decoder->Begin(f, options, icc, error) || decoder->layout().passes > 1) {
    decoder.reset();
    std::fclose(f);
    return nullptr;
  }
  return std::unique_ptr<ImageRows>(new PngRows(f, std::move(decoder)));
}

}  // namespace detail
}  // namespace ombjpeg
