// TNim: construction, ownership and the write pipeline.
#include "ombjplug/nim.h"

#include "encoder/bands.h"
#include "imaging/dib_layout.h"
#include "ombjplug/errors.h"
#include "platform/platform.h"

namespace {

// The stream belongs to the encoder from the call on, even when the
// construction fails before the output base could adopt it: a missing DIB
// or one whose header the record base would refuse.
BITMAPINFO* RequireBmi(BITMAPINFO* bmi, TOmbrelStream* stream) {
  const int error = !bmi ? ombj::kErrNoMemory
                         : !ombj::LayoutOf(bmi->bmiHeader).readable ? ombj::kErrUnsupportedFormat : 0;
  if (error) {
    delete stream;
    ombj::ThrowError(error);
  }
  return bmi;
}

// The frame header stores both dimensions in 16 bits.
constexpr int32_t kMaxJpegDimension = 65535;

}  // namespace

TNim::TNim(BITMAPINFO* bmi, void* bits, void* fileHandle, void* previewBits)
    : TOmbrelDib(bmi, bits), TImageIO(fileHandle, omWrite) {
  Init(header);
  preview_bits = static_cast<unsigned char*>(previewBits);
  // Every write with a preview needs the coefficients: an encoder made for
  // one is not made without them.
  if (preview_bits) RequireCoefficients();
}

TNim::TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* outStream, void* previewBits)
    : TOmbrelDib(RequireBmi(bmi, outStream), bits), TImageIO(outStream) {
  Init(header);
  preview_bits = static_cast<unsigned char*>(previewBits);
  // Every write with a preview needs the coefficients: an encoder made for
  // one is not made without them.
  if (preview_bits) RequireCoefficients();
}

TNim::TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* outStream, void* previewBits, size_t previewBytes)
    : TOmbrelDib(RequireBmi(bmi, outStream), bits), TImageIO(outStream) {
  preview_bits = static_cast<unsigned char*>(previewBits);
  preview_bytes = previewBits ? previewBytes : 0;
  Init(header);
  if (preview_bits) RequireCoefficients();  // nothing to make when the preview buffer holds them
}

TNim::~TNim() {
  DeferPreview(false);
  if (!coefs_in_preview) plat::MemFreeLocked(coef_buffer);
  FreeProgressiveState();
}

void TNim::Init(BITMAPINFOHEADER* bmih) {
  entropy = nullptr;
  is_gray = false;
  coef_buffer = nullptr;
  image_width = bmih->biWidth;
  image_height = bmih->biHeight;
  // Only 24-bit colour and 8-bit identity gray can be read; anything else
  // would be read as 24-bit past the end of its rows. Bottom-up rows only,
  // and no side longer than a JPEG frame can describe.
  if (!(bmih->biBitCount == 24 || (bmih->biBitCount == 8 && IsGrayScale())))
    ombj::ThrowError(ombj::kErrUnsupportedFormat);
  if (image_width < 1 || image_height < 1 || image_width > kMaxJpegDimension ||
      image_height > kMaxJpegDimension)
    ombj::ThrowError(ombj::kErrUnsupportedFormat);
  PrepareDCTBuffer();
}

// A shorter palette leaves pixel values without a gray level to stand for.
bool TNim::IsGrayScale() const {
  if (header->biBitCount != 8 || numColors != 256) return false;
  const auto* palette =
      reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const unsigned char*>(header) + header->biSize);
  for (int j = 0; j < 256; ++j)
    if (palette[j].rgbRed != j || palette[j].rgbGreen != j || palette[j].rgbBlue != j) return false;
  return true;
}

bool TNim::Write(TWriteInfo& info) { return WriteFromRows(info, nullptr, nullptr); }

// A null reader reads the DIB's own rows.
bool TNim::WriteFromRows(TWriteInfo& info, TRowReader read, void* context) {
  progressive_mode = info.progressive != 0;
  put_buffer = 0;
  put_count = 0;
  count = 0;
  lum_quality = info.lumQuality;
  chrom_quality = info.chromQuality;
  detail_threshold = (600050 - 6000 * ((info.sharpen * 35) / 36)) / 100;
  image_data = pixels;
  image_base_row = 0;
  DiscardDeferredPreview();
  preview_made = false;
  // The preview is made from the DIB's pixels after the write.
  if (read && coefs_in_preview) ombj::ThrowError(ombj::kErrUnsupportedFormat);

  FillTables();
  WriteJPEGHeader();
  flush_bytes();
  ScaleQTables();

  // With a preview the transform gets 20 points, coding 50, reconstruction
  // 30; a deferred reconstruction is no part of the write.
  const bool reconstructs = preview_bits && !defer_preview;
  const int codingStart = reconstructs ? 20 : 35;
  const int codingEnd = reconstructs ? 70 : 100;
  if (progressive_mode) {
    TransformAndWriteProgressive(codingStart, codingEnd, read, context);
  } else if (SeqBandsWanted()) {
    TransformAndWriteSeqBands(codingStart, codingEnd, read, context);
  } else {
    TransformImage(0, codingStart, read, context);
    WriteSeqJPEG(codingStart, codingEnd);
  }
  WriteTrailer();
  if (reconstructs && preview_made)
    ReportReconstructionSteps();
  else if (reconstructs)
    FillQuantizedImage(preview_bits);
  if (preview_bits && defer_preview) DeferReconstruction();
  ReportCompletion();
  return true;
}

void TNim::WriteTrailer() {
  flush_bits();
  PUTC(0xFF);
  PUTC(0xD9);  // EOI
  flush_bytes();
}

// Loops may stop short of 100; the caller still sees the end. percent keeps
// its value, so a following loop starts from where this one stopped.
void TNim::ReportCompletion() {
  if (ProgressData.percent < 100 && ProgressData.progressCallback)
    ProgressData.progressCallback(100, 100);
}
