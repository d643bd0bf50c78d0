// TNim: construction, ownership and the write pipeline.
#include "ombjplug/nim.h"

#include "ombjplug/errors.h"
#include "platform/platform.h"

namespace {

// The stream belongs to the encoder from the call on, even when the
// construction fails before the output base could adopt it.
BITMAPINFO* RequireBmi(BITMAPINFO* bmi, TOmbrelStream* stream) {
  if (!bmi) {
    delete stream;
    ombj::ThrowError(ombj::kErrNoMemory);
  }
  return bmi;
}

}  // namespace

TNim::TNim(BITMAPINFO* bmi, void* bits, void* fileHandle, void* previewBits)
    : TOmbrelDib(bmi, bits), TImageIO(fileHandle, omWrite) {
  Init(header);
  preview_bits = static_cast<unsigned char*>(previewBits);
}

TNim::TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* outStream, void* previewBits)
    : TOmbrelDib(RequireBmi(bmi, outStream), bits), TImageIO(outStream) {
  Init(header);
  preview_bits = static_cast<unsigned char*>(previewBits);
}

TNim::~TNim() = default;

void TNim::Init(BITMAPINFOHEADER* bmih) {
  image_width = bmih->biWidth;
  image_height = bmih->biHeight;
  // Only 24-bit colour and 8-bit identity gray can be read; anything else
  // would be read as 24-bit past the end of its rows.
  if (!(bmih->biBitCount == 24 || (bmih->biBitCount == 8 && IsGrayScale())))
    ombj::ThrowError(ombj::kErrUnsupportedFormat);
  if (image_width < 1 || image_height < 1) ombj::ThrowError(ombj::kErrUnsupportedFormat);
}

bool TNim::IsGrayScale() const {
  if (header->biBitCount != 8) return false;
  const RGBQUAD* palette = GetBmiColors();
  for (int j = 0; j < 256; ++j)
    if (palette[j].rgbRed != j || palette[j].rgbGreen != j || palette[j].rgbBlue != j) return false;
  return true;
}

bool TNim::Write(TWriteInfo& info) {
  progressive_mode = info.progressive != 0;
  image_data = pixels;
  return true;
}
