// The acquired image as the runs hold it: a packed, bottom-up DIB (8-bit
// with a 256-entry gray palette for grayscale, 24-bit blue-green-red for
// RGB) in a locked movable block, and the reconstruction buffer of its size.
// A run that needs the whole image only for its final write may hold the
// DIB's header alone and leave the pixels in the rows the host delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ombjplug/export.h"
#include "ombjplug/win_types.h"
#include "shell/host_api.h"

namespace shell {

// 8 for grayscale, 24 for RGB; any other mode raises TOBError 1002.
int BitsForMode(int16_t imageMode);

// A new DIB of the image's size and mode with header and palette filled and
// the pixels not yet set. TOBError 1002 for a mode other than grayscale or
// RGB, 1005 when it cannot be allocated. Free it with FreeDIB.
BITMAPINFOHEADER* NewImageDib(int16_t imageMode, const host::ImageSize& size);

// The rows the host delivered: top-down, rowBytes apart, planes in RGB
// order; the host's memory, valid for the rest of the host's call.
struct HostRows {
  const uint8_t* data = nullptr;
  int32_t rowBytes = 0;
  int32_t width = 0;
  int32_t planes = 0;  // 1 gray, 3 RGB
};

// The header and palette of the DIB NewImageDib makes, without room for its
// pixel rows (biSizeImage still gives their size). The same failures.
BITMAPINFOHEADER* NewImageHeader(int16_t imageMode, const host::ImageSize& size);

// The whole DIB of header, filled from rows; header is freed. TOBError 1005
// (header kept) when it cannot be allocated.
BITMAPINFOHEADER* CompleteImageDib(BITMAPINFOHEADER* header, const HostRows& rows);

// TNim's row reader over a HostRows (context): image row `row`, top first,
// in the DIB's form (blue-green-red, or gray levels).
void OMBJ_CDECL ReadHostRow(void* context, int32_t row, unsigned char* pixels);

// Copies the host's top-down rows (rowBytes apart, planes in RGB order)
// into the DIB and turns them into its bottom-up blue-green-red form.
void FillDibFromHostRows(BITMAPINFOHEADER* dib, const void* data, int32_t rowBytes);

// The first pixel row of a packed DIB.
uint8_t* DibPixels(BITMAPINFOHEADER* dib);

// The preview buffer's size: the DIB's biSizeImage, or more where the
// preview encoder's coefficients need it, as they are kept in the buffer
// while it writes.
size_t PreviewBufferBytes(const BITMAPINFOHEADER* dib);
// A locked movable block of PreviewBufferBytes; null on failure.
void* NewPreviewBuffer(const BITMAPINFOHEADER* dib);
// Unlocks and frees a block from NewPreviewBuffer; null is ignored.
void FreePreviewBuffer(void* buffer);

}  // namespace shell
