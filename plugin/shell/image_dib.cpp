// The acquired image's DIB and its reconstruction buffer.
#include "shell/image_dib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "shell/locked_memory.h"

namespace shell {

// Builds a packed bitmap for the image and fills it from the host's rows. NewImageDib takes the
// depth from the mode and allocates; FillDibFromHostRows then copies row by row and converts in
// place, so it needs a bitmap whose header is already filled.
int BitsForMode(int16_t imageMode) {
  if (imageMode == host::kModeGrayScale) return 8;
  if (imageMode == host::kModeRGBColor) return 24;
  ombj::ThrowError(ombj::kErrUnsupportedFormat);
}

BITMAPINFOHEADER* NewImageDib(int16_t imageMode, const host::ImageSize& size) {
  const int bits = BitsForMode(imageMode);
  if (size.width < 1 || size.height < 1) ombj::ThrowError(ombj::kErrUnsupportedFormat);
  return CreateDIB(size.width, size.height, static_cast<uint16_t>(bits), bits == 8 ? 256 : 0, 0, 0);
}

BITMAPINFOHEADER* NewImageHeader(int16_t imageMode, const host::ImageSize& size) {
  const int bits = BitsForMode(imageMode);
  if (size.width < 1 || size.height < 1) ombj::ThrowError(ombj::kErrUnsupportedFormat);
  // An image whose whole DIB could not be one block of this process is no
  // memory, as NewImageDib finds it: the dialog and the thumbnail need that
  // DIB, the encoder's coefficients are of its order.
  const uint64_t pixelBytes = static_cast<uint64_t>(DibStride(size.width, bits)) * size.height;
  if (pixelBytes > static_cast<uint64_t>(PTRDIFF_MAX) - 40 - 1024) ombj::ThrowError(ombj::kErrNoMemory);
  BITMAPINFOHEADER* header = CreateDIB(size.width, 0, static_cast<uint16_t>(bits), bits == 8 ? 256 : 0, 0, 0);
  header->biHeight = size.height;
  header->biSizeImage = static_cast<uint32_t>(pixelBytes);
  return header;
}

BITMAPINFOHEADER* CompleteImageDib(BITMAPINFOHEADER* header, const HostRows& rows) {
  BITMAPINFOHEADER* dib = CreateDIB(header->biWidth, header->biHeight, header->biBitCount,
                                    static_cast<uint16_t>(header->biClrUsed), 0, 0);
  FillDibFromHostRows(dib, rows.data, rows.rowBytes);
  FreeDIB(header);
  return dib;
}

void OMBJ_CDECL ReadHostRow(void* context, int32_t row, unsigned char* pixels) {
  const auto& rows = *static_cast<const HostRows*>(context);
  const uint8_t* source = rows.data + static_cast<ptrdiff_t>(row) * rows.rowBytes;
  if (rows.planes == 1) {
    std::memcpy(pixels, source, static_cast<size_t>(rows.width));
    return;
  }
  for (int32_t x = 0; x < rows.width; ++x, source += 3, pixels += 3) {
    pixels[0] = source[2];
    pixels[1] = source[1];
    pixels[2] = source[0];
  }
}

uint8_t* DibPixels(BITMAPINFOHEADER* dib) {
  // Relies on biClrUsed holding the real palette size: after a 40-byte header, 256 entries of 4
  // bytes put the pixels at byte 1064, no palette at byte 40.
  return reinterpret_cast<uint8_t*>(dib) + dib->biSize + 4 * dib->biClrUsed;
}

void FillDibFromHostRows(BITMAPINFOHEADER* dib, const void* data, int32_t rowBytes) {
  const int32_t stride = DibStride(dib->biWidth, dib->biBitCount);
  // Excludes row padding: 5 pixels at 24 bits give 15 bytes, however far apart source and target
  // rows lie.
  const size_t pixelBytes = static_cast<size_t>(dib->biWidth) * (dib->biBitCount / 8);
  const auto* source = static_cast<const uint8_t*>(data);
  uint8_t* target = DibPixels(dib);
  for (int32_t row = 0; row < dib->biHeight; ++row) {
    std::memcpy(target + static_cast<size_t>(row) * stride,
                source + static_cast<ptrdiff_t>(row) * rowBytes, pixelBytes);
  }
  auto* info = reinterpret_cast<BITMAPINFO*>(dib);
  ExchangeRows(info, nullptr);
  RevertColors(info, nullptr);
}

size_t PreviewBufferBytes(const BITMAPINFOHEADER* dib) {
  return std::max<size_t>(dib->biSizeImage, TNim::DeferredPreviewBytes(*dib));
}

void* NewPreviewBuffer(const BITMAPINFOHEADER* dib) { return AllocateLocked(PreviewBufferBytes(dib), false); }

void FreePreviewBuffer(void* buffer) { FreeLocked(buffer); }

}  // namespace shell
