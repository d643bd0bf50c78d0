// PNG, TIFF and JPEG in the Windows build: the shared imaging-component decoder
// feeding the DIB band by band, alpha composited over white or dropped.
#include "image_readers.h"
#include "wic_image_reader.h"

namespace ombjpeg {
namespace detail {
namespace {

class DibSink : public omb_wic::RowSink {
 public:
  DibSink(const ReadOptions& options, DibBuffer* dib) : dropAlpha_(options.alpha == AlphaMode::kDrop), dib_(dib) {}

  bool Begin(const omb_wic::FrameInfo& frame, std::string* error) override {
    return CheckDimensions(frame.width, frame.height, error) &&
           AllocateDib(dib_, frame.width, frame.height, frame.gray, error);
  }

  void Rows(uint32_t top, uint32_t count, const uint8_t* bgra, size_t stride) override {
    const int32_t width = dib_->width();
    // Advances by stride, not by width * 4, so padded rows work; top + i places the band within
    // the image.
    for (uint32_t i = 0; i < count; ++i, bgra += stride) {
      uint8_t* out = dib_->Row(static_cast<int32_t>(top + i));
      const uint8_t* in = bgra;
      if (dib_->gray()) {
        for (int32_t x = 0; x < width; ++x, in += 4) out[x] = dropAlpha_ ? in[0] : OverWhite(in[0], in[3]);
      } else {
        // Source and DIB both run blue, green, red, so channels copy without swapping.
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3)
          for (int c = 0; c < 3; ++c) out[c] = dropAlpha_ ? in[c] : OverWhite(in[c], in[3]);
      }
    }
  }

 private:
  bool dropAlpha_;
  // Borrowed from the caller, not owned.
  DibBuffer* dib_;
};

}  // namespace

bool ReadWithImagingComponent(const std::string& path, const ReadOptions& options, DibBuffer* dib,
                              std::vector<uint8_t>* icc, std::string* error) {
  DibSink sink(options, dib);
  return omb_wic::DecodeImageFile(path, sink, error, icc);
}

}  // namespace detail
}  // namespace ombjpeg
