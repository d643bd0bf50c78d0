// Thumbnail geometry and resampling: fitting a box to an image's aspect
// ratio, the area-averaging resampler, the smart-cut geometry and cropping.
// They work on packed DIBs (40-byte header, palette, bottom-up rows) of 24-bit
// colour or 8-bit gray; every DIB they return is a new locked global-memory
// block like those of CreateDIB, owned by the caller (free it with FreeDIB).
// Failures are TOBError exceptions.
#pragma once

#include "ombjplug/export.h"
#include "ombjplug/win_types.h"

// A rectangle of image pixels seen top-down (y = 0 is the top row), right and
// bottom exclusive. It is a Win32 RECT, so SetRect and OffsetRect work on it.
struct CVRect : RECT {
  CVRect() : RECT{0, 0, 0, 0} {}
  CVRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
};

static_assert(sizeof(CVRect) == 16, "CVRect has the RECT layout");

// On entry the box, on return the largest size of the image's aspect ratio
// that fits it (scaling up or down). Every side is at least 1 pixel; a box
// side of 0 counts as 1. A null dib throws TOBError 1005.
OMBJ_API void ThumbnailSize(BITMAPINFOHEADER* dib, unsigned short& width, unsigned short& height);

// A new DIB of width x height (of ThumbnailSize of it when fit is set)
// holding the image scaled with a separable area-averaging filter; sides of 0
// count as 1. Reports progress through ProgressData (percent starts at 0).
// TOBError 1005: null dib or no memory; 1002: not 24-bit colour or 8-bit
// gray, top-down rows, a header TOmbrelDib refuses, or an image without
// pixels; 1032: cancelled through ProgressData, in which case nothing is
// returned.
OMBJ_API BITMAPINFOHEADER* Resample(BITMAPINFOHEADER* dib, unsigned short width,
                                    unsigned short height, bool fit);

// On entry the box and the position (0..100; values outside are taken as the
// nearest end), on return the size that covers the box with the image's
// aspect ratio and, in rect, the box-sized cut placed `position` percent
// along the overhang. A null dib throws TOBError 1005.
OMBJ_API void PrepareSmartCrop(BITMAPINFOHEADER* dib, unsigned short& width,
                               unsigned short& height, CVRect& rect, int position);

// A new DIB holding the rectangle of the image, with the source's palette.
// Parts of the rectangle outside the image repeat the image's nearest edge
// pixels, so the result always has the rectangle's size and nothing outside
// the source's rows is read. An empty rectangle gives a DIB without pixels;
// a source without pixels gives a black one. The palette is the source's
// biClrUsed entries (0: 256).
// TOBError 1005: null dib or rect, or no memory; 1002: not 8 or 24 bits,
// top-down rows or a header TOmbrelDib refuses.
OMBJ_API BITMAPINFOHEADER* CropDib(BITMAPINFOHEADER* dib, CVRect* rect);
