/*
 * Paints through GDI into a DIB section that stays selected into a memory device context for the
 * painter's whole life. The constructor builds that pair or throws, Paint blits the centred window
 * into it, and Probe reads the resulting pixels directly through the section's memory.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "pane_paint.h"

namespace omb_bench {

struct PanePainter::Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  // Points into the bitmap's own pixel memory, so it is valid only while the bitmap exists and is
  // not freed separately.
  uint8_t* bits = nullptr;
};

PanePainter::PanePainter(int paneWidth, int paneHeight)
    : paneWidth_(paneWidth), paneHeight_(paneHeight), surface_(new Surface) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = paneWidth;
  info.bmiHeader.biHeight = paneHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  surface_->dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  if (surface_->dc)
    surface_->bitmap = CreateDIBSection(surface_->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The destructor does not run for a constructor that throws, so whatever was created has to be
  // released here.
  if (!surface_->bitmap) {
    if (surface_->dc) DeleteDC(surface_->dc);
    delete surface_;
    throw std::runtime_error("no memory device context for the pane");
  }
  surface_->bits = static_cast<uint8_t*>(bits);
  surface_->previous = SelectObject(surface_->dc, surface_->bitmap);
}

PanePainter::~PanePainter() {
  // A bitmap cannot be deleted while it is selected into a device context, so the earlier one goes
  // back in first.
  SelectObject(surface_->dc, surface_->previous);
  DeleteObject(surface_->bitmap);
  DeleteDC(surface_->dc);
  delete surface_;
}

void PanePainter::Paint(const uint8_t* rows, int width, int height, int /*stride*/) {
  const int w = std::min(width, paneWidth_), h = std::min(height, paneHeight_);
  const int left = (width - w) / 2, top = (height - h) / 2;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;  // rows padded to 4 bytes: the DIB stride
  info.bmiHeader.biHeight = -height;  // the rows have been turned top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // The source origin of a top-down DIB is its upper-left corner.
  const int lines = StretchDIBits(surface_->dc, (paneWidth_ - w) / 2, (paneHeight_ - h) / 2, w, h, left, top, w, h,
                                  rows, &info, DIB_RGB_COLORS, SRCCOPY);
  // GDI may batch calls; flushing puts the drawing inside the caller's timing and completes the
  // pixels before Probe reads them.
  GdiFlush();
  if (lines == 0) throw std::runtime_error("StretchDIBits drew nothing");
}

uint8_t PanePainter::Probe() const {
  // DIB rows are padded to 4 bytes: a pane 341 pixels wide has 1023 bytes of pixels and a stride
  // of 1024.
  return surface_->bits[static_cast<size_t>(paneHeight_ / 2) * ((paneWidth_ * 3 + 3) & ~3) + paneWidth_ / 2 * 3];
}

const char* PanePainter::Describe() const { return "StretchDIBits into a memory DC"; }

}  // namespace omb_bench
