// Thumbnail geometry and resampling: ThumbnailSize fits a box to the image's
// aspect ratio, Resample scales a DIB with a separable area-averaging line
// filter (horizontal pass into a work buffer, then vertical pass into the
// result), PrepareSmartCrop computes the covering size and the cut, and
// CropDib copies a rectangle out of a DIB. ProduceThumbnail
// (thumbnail_production.cpp) combines them into the fitting modes.
#include "ombjplug/thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoder/progress.h"
#include "imaging/locked_block.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"

using ombj::LockedBlock;
using ombj::ThrowError;

namespace {

constexpr int kMaxSide = 0xFFFF;  // sides travel as unsigned short

// Truncates towards zero; quotients of extreme aspect ratios saturate
// instead of overflowing (every caller clamps them to a side anyway).
int Truncate(double x) { return static_cast<int>(std::clamp(x, -2e9, 2e9)); }
// Adds 0.55 away from zero and truncates, so a fraction of 0.45 rounds up.
int Round55(double x) { return Truncate(x >= 0 ? x + 0.55 : x - 0.55); }
int Round50(double x) { return Truncate(x + 0.5); }

// A DIB with no rows or columns has no sides to scale; every size handed out
// stays within 1..65535.
unsigned short ClampSide(int side) { return static_cast<unsigned short>(std::clamp(side, 1, kMaxSide)); }

// The aspect key: integer quotient in the high half, remainder in the low.
uint32_t AspectKey(uint32_t x, uint32_t y) { return (x / y) * 65536u + x % y; }

BITMAPINFOHEADER* Require(BITMAPINFOHEADER* dib) {
  if (!dib) ThrowError(ombj::kErrNoMemory);
  return dib;
}

unsigned char* PixelsOf(BITMAPINFOHEADER* dib, unsigned colors) {
  return reinterpret_cast<unsigned char*>(dib) + dib->biSize + 4u * colors;
}

// Resamples one channel of one row or column: n source samples `step` bytes
// apart into m output samples. Each output averages the source over a window
// of c = n / m samples; each source sample contributes the part `rem` still
// unconsumed at a value interpolated towards its successor. The accumulator
// starts at 0.5 (see below for large enlargements) and is scaled by m / n
// with the rest.
//
// Floating-point drift can leave the walk a hair short at the end of the
// line, so it steps onto index n with a weight of about 1e-16; every index
// from the last sample on reads the last sample.
void ResampleLine(const unsigned char* src, ptrdiff_t srcStep, int64_t n, unsigned char* dst,
                  ptrdiff_t dstStep, int64_t m) {
  if (n == m) {
    for (int64_t j = 0; j < m; ++j) dst[j * dstStep] = src[j * srcStep];
    return;
  }
  const double c = static_cast<double>(n) / static_cast<double>(m);
  const double k = static_cast<double>(m) / static_cast<double>(n);
  // The start value is scaled by k with the rest: 0.5 adds up to one level
  // for enlargements of up to 2x. Beyond that it is held at c, so that the
  // added level never exceeds one (a plain 0.5 would brighten by k / 2
  // levels and turn a 1-pixel image enlarged 600x white).
  const double start = std::min(0.5, c);
  int64_t i = 0;
  double rem = 1.0, need = c, acc = start;
  for (int64_t written = 0; written < m;) {
    const double v = i >= n - 1 ? src[(n - 1) * srcStep]
                                : rem * src[i * srcStep] + (1.0 - rem) * src[(i + 1) * srcStep];
    if (rem < need) {
      acc += rem * v;
      need -= rem;
      ++i;
      rem = 1.0;
    } else {
      const double out = std::min(255.0, k * (acc + need * v));
      dst[written * dstStep] = static_cast<unsigned char>(out);
      ++written;
      rem -= need;
      need = c;
      acc = start;
    }
  }
}

}  // namespace

void ThumbnailSize(BITMAPINFOHEADER* dib, unsigned short& width, unsigned short& height) {
  Require(dib);
  const int w = ClampSide(width), h = ClampSide(height);
  width = static_cast<unsigned short>(w);
  height = static_cast<unsigned short>(h);
  const int32_t imageWidth = dib->biWidth, imageHeight = dib->biHeight;
  if (imageWidth <= 0 || imageHeight <= 0) return;
  const double W = imageWidth, H = imageHeight;

  const int fittedHeight = Round55(H / (W / w));  // for the full box width
  const int fittedWidth = Round55(W / (H / h));   // for the full box height
  if (AspectKey(imageWidth, imageHeight) >= AspectKey(w, h)) {
    if (fittedHeight <= h) {
      height = ClampSide(fittedHeight);
    } else {
      width = ClampSide(fittedWidth);
    }
  } else {
    if (fittedWidth <= w) {
      width = ClampSide(fittedWidth);
    } else {
      height = ClampSide(fittedHeight);
    }
  }
}

BITMAPINFOHEADER* Resample(BITMAPINFOHEADER* dib, unsigned short width, unsigned short height,
                           bool fit) {
  // Wrapping the source also resets ProgressData.percent to 0.
  TOmbrelDib source(reinterpret_cast<BITMAPINFO*>(Require(dib)), nullptr);
  const int bitCount = source.GetNumBits();
  // 8-bit DIBs are resampled as one gray channel; any other palette would
  // make averaged indices meaningless.
  if (!(bitCount == 24 || (bitCount == 8 && IsGrayScale(dib))))
    ThrowError(ombj::kErrUnsupportedFormat);
  const int64_t srcWidth = source.GetImageWidth(), srcHeight = source.GetImageHeight();
  if (srcWidth <= 0 || srcHeight <= 0) ThrowError(ombj::kErrUnsupportedFormat);
  const int b = bitCount == 24 ? 3 : 1;

  width = ClampSide(width);
  height = ClampSide(height);
  if (fit) ThumbnailSize(dib, width, height);

  const int32_t xResolution = source.GetXResolution();
  LockedBlock result(CreateDIB(width, height, static_cast<uint16_t>(bitCount),
                               static_cast<uint16_t>(source.GetNumClrs()), xResolution, xResolution));
  auto* resultHeader = result.as<BITMAPINFOHEADER>();
  unsigned char* resultPixels = PixelsOf(resultHeader, resultHeader->biClrUsed);
  const int32_t resultStride = DibStride(width, bitCount);
  std::memset(resultPixels, 0, static_cast<size_t>(resultStride) * height);  // row padding

  LockedBlock work(plat::MemAllocLocked(plat::kMemMoveable, static_cast<uint64_t>(resultStride) *
                                                                static_cast<uint64_t>(srcHeight)));
  if (!work.as<void>()) ThrowError(ombj::kErrNoMemory);
  unsigned char* workRows = work.as<unsigned char>();

  const unsigned char* srcPixels = source.GetBmiBits();
  const int32_t srcStride = source.DibWidth();
  // The passes share the 100 points in proportion to their work.
  const int32_t horizontalSpan =
      Round55(100.0 * static_cast<double>(srcHeight) / static_cast<double>(srcHeight + b * width));

  // Progress steps of both passes are checked after each row's or column's
  // work rather than before it.
  ombj::ProgressPacer horizontal(horizontalSpan, srcHeight, 1);
  for (int64_t y = 0; y < srcHeight; ++y) {
    const unsigned char* from = srcPixels + y * srcStride;
    unsigned char* to = workRows + y * resultStride;
    for (int channel = 0; channel < b; ++channel)
      ResampleLine(from + channel, b, srcWidth, to + channel, b, width);
    horizontal.Tick();
  }

  ombj::ProgressPacer vertical(100 - horizontalSpan, static_cast<int64_t>(b) * width, b);
  for (int64_t x = 0; x < width; ++x) {
    for (int channel = 0; channel < b; ++channel) {
      const int64_t column = x * b + channel;
      ResampleLine(workRows + column, resultStride, srcHeight, resultPixels + column, resultStride,
                   height);
    }
    vertical.Tick();
  }

  if (ProgressData.percent < 100 && ProgressData.progressCallback)
    ProgressData.progressCallback(100, 100);
  return static_cast<BITMAPINFOHEADER*>(result.Release());
}

void PrepareSmartCrop(BITMAPINFOHEADER* dib, unsigned short& width, unsigned short& height,
                      CVRect& rect, int position) {
  Require(dib);
  const int w = ClampSide(width), h = ClampSide(height);
  width = static_cast<unsigned short>(w);
  height = static_cast<unsigned short>(h);
  rect = CVRect(0, 0, w, h);
  const int32_t imageWidth = dib->biWidth, imageHeight = dib->biHeight;
  if (imageWidth <= 0 || imageHeight <= 0) return;
  const double W = imageWidth, H = imageHeight;
  const int p = std::clamp(position, 0, 100);

  const double imageAspect = W / H, boxAspect = static_cast<double>(w) / h;
  if (imageAspect == boxAspect) return;
  if (imageAspect > boxAspect) {
    const int m = ClampSide(Round50(W / (H / h)));
    const int shift = (m - w) * p / 100;
    rect.left += shift;
    rect.right += shift;
    width = static_cast<unsigned short>(m);
  } else {
    const int m = ClampSide(Round50(H / (W / w)));
    const int shift = (m - h) * p / 100;
    rect.top += shift;
    rect.bottom += shift;
    height = static_cast<unsigned short>(m);
  }
}

BITMAPINFOHEADER* CropDib(BITMAPINFOHEADER* dib, CVRect* rect) {
  Require(dib);
  if (!rect) ThrowError(ombj::kErrNoMemory);
  const int bitCount = dib->biBitCount;
  if (bitCount != 8 && bitCount != 24) ThrowError(ombj::kErrUnsupportedFormat);
  const unsigned colors = bitCount == 8 ? 256 : 0;
  const int bpp = bitCount / 8;
  const int64_t width = std::max<int64_t>(0, static_cast<int64_t>(rect->right) - rect->left);
  const int64_t height = std::max<int64_t>(0, static_cast<int64_t>(rect->bottom) - rect->top);
  if (width > kMaxSide || height > kMaxSide) ThrowError(ombj::kErrNoMemory);

  BITMAPINFOHEADER* result =
      CreateDIB(static_cast<int>(width), static_cast<int>(height), static_cast<uint16_t>(bitCount),
                static_cast<uint16_t>(colors), dib->biXPelsPerMeter, dib->biXPelsPerMeter);
  std::memcpy(reinterpret_cast<unsigned char*>(result) + 40,
              reinterpret_cast<unsigned char*>(dib) + dib->biSize, 4u * colors);
  unsigned char* to = PixelsOf(result, colors);
  const int32_t stride = DibStride(static_cast<int32_t>(width), bitCount);
  std::memset(to, 0, static_cast<size_t>(stride * height));

  const int64_t srcWidth = dib->biWidth, srcHeight = dib->biHeight;
  if (srcWidth <= 0 || srcHeight <= 0) return result;  // nothing to repeat: black
  const unsigned char* from = PixelsOf(dib, colors);
  const int32_t srcStride = DibStride(dib->biWidth, bitCount);

  // Columns of the rectangle that lie inside the source are copied as one
  // run; those before or after it repeat the source's first or last column.
  const int64_t firstInside = std::clamp<int64_t>(-static_cast<int64_t>(rect->left), 0, width);
  const int64_t endInside = std::clamp<int64_t>(srcWidth - rect->left, firstInside, width);
  for (int64_t j = 0; j < height; ++j) {
    const int64_t imageRow = std::clamp<int64_t>(rect->top + j, 0, srcHeight - 1);
    const unsigned char* srcRow = from + (srcHeight - 1 - imageRow) * srcStride;
    unsigned char* dstRow = to + (height - 1 - j) * stride;
    for (int64_t x = 0; x < firstInside; ++x) std::memcpy(dstRow + x * bpp, srcRow, bpp);
    if (endInside > firstInside)
      std::memcpy(dstRow + firstInside * bpp, srcRow + (rect->left + firstInside) * bpp,
                  static_cast<size_t>((endInside - firstInside) * bpp));
    const unsigned char* lastPixel = srcRow + (srcWidth - 1) * bpp;
    for (int64_t x = std::max(endInside, firstInside); x < width; ++x)
      std::memcpy(dstRow + x * bpp, lastPixel, bpp);
  }
  return result;
}
