// The fake hosts' display routine.
#include "host_display.h"

#include <windows.h>

#include <vector>

#include "host_errors.h"
#include "window_picture.h"

namespace testhost {
namespace {

// Copies a rectangle of an RGB or gray pixel map into a top-down BGR bitmap and puts that on a
// device context. Drawable vets the request first, so the loops in DrawPixelMap compute addresses
// without further tests. The bitmap is built even without a device context; then only the drawing
// is left out and the result is still kResultOk.
bool Drawable(const host::PixelMap* source, const host::Rect* srcRect) {
  if (!source || !srcRect || !source->baseAddr) return false;
  if (source->imageMode != host::kModeRGBColor && source->imageMode != host::kModeGrayScale) return false;
  const host::Rect& r = *srcRect;
  const host::Rect& bounds = source->bounds;
  return r.top < r.bottom && r.left < r.right && r.top >= bounds.top && r.left >= bounds.left &&
         r.bottom <= bounds.bottom && r.right <= bounds.right;
}

}  // namespace

host::Result DrawPixelMap(const host::PixelMap* source, const host::Rect* srcRect, int32_t dstRow,
                          int32_t dstCol, void* platformContext) {
  if (!Drawable(source, srcRect)) return kHostBadRequest;
  const int width = srcRect->right - srcRect->left;
  const int height = srcRect->bottom - srcRect->top;
  const size_t stride = robot::BitmapRowBytes(width);
  std::vector<uint8_t> bgr(stride * height);
  const auto* base = static_cast<const uint8_t*>(source->baseAddr);
  const bool rgb = source->imageMode == host::kModeRGBColor;
  // Gray maps have one sample per pixel, so zero offsets make all three output bytes equal.
  // Interleaved RGB with planeBytes 1 gives offsets 1 and 2.
  const ptrdiff_t green = rgb ? source->planeBytes : 0;
  const ptrdiff_t blue = rgb ? 2 * source->planeBytes : 0;
  for (int y = 0; y < height; ++y) {
    // Rows count from the top of bounds, not from zero: with bounds.top 10 and srcRect.top 12, y 0
    // reads row 2 of the map.
    const uint8_t* row =
        base + static_cast<ptrdiff_t>(srcRect->top - source->bounds.top + y) * source->rowBytes;
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel =
          row + static_cast<ptrdiff_t>(srcRect->left - source->bounds.left + x) * source->colBytes;
      uint8_t* out = &bgr[static_cast<size_t>(y) * stride + 3 * x];
      // A 24-bit DIB stores blue first, so the channel order is reversed here.
      out[0] = pixel[blue];
      out[1] = pixel[green];
      out[2] = pixel[0];
    }
  }
  const BITMAPINFO info = robot::TopDownBitmapInfo(width, height);
  if (platformContext) {
    SetDIBitsToDevice(static_cast<HDC>(platformContext), dstCol, dstRow, width, height, 0, 0, 0, height,
                      bgr.data(), &info, DIB_RGB_COLORS);
  }
  return host::kResultOk;
}

}  // namespace testhost
