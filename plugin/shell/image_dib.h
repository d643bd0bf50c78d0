// The acquired image as the runs hold it: a packed, bottom-up DIB (8-bit
// with a 256-entry gray palette for grayscale, 24-bit blue-green-red for
// RGB) in a locked movable block, and the reconstruction buffer of its size.
#pragma once

#include <cstdint>

#include "ombjplug/win_types.h"
#include "shell/host_api.h"

namespace shell {

// 8 for grayscale, 24 for RGB; any other mode raises TOBError 1002.
int BitsForMode(int16_t imageMode);

// A new DIB of the image's size and mode with header and palette filled and
// the pixels not yet set. TOBError 1002 for a mode other than grayscale or
// RGB, 1005 when it cannot be allocated. Free it with FreeDIB.
BITMAPINFOHEADER* NewImageDib(int16_t imageMode, const host::ImageSize& size);

// Copies the host's top-down rows (rowBytes apart, planes in RGB order)
// into the DIB and turns them into its bottom-up blue-green-red form.
void FillDibFromHostRows(BITMAPINFOHEADER* dib, const void* data, int32_t rowBytes);

// The first pixel row of a packed DIB.
uint8_t* DibPixels(BITMAPINFOHEADER* dib);

// A locked movable block of the DIB's biSizeImage bytes; null on failure.
void* NewPreviewBuffer(const BITMAPINFOHEADER* dib);
// Unlocks and frees a block from NewPreviewBuffer; null is ignored.
void FreePreviewBuffer(void* buffer);

}  // namespace shell
