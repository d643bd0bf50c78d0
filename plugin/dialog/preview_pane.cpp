// The preview pane: placement, painting and panning. Painting draws the
// reconstruction buffer 1:1, clipped to the update rectangle; it never
// scales. A reconstruction made on demand is made where it is about to be
// drawn; for the host's display routine the pane turns the visible part into
// the routine's layout the first time that part is shown.
#include "dialog/preview_pane.h"

#include "dialog/compression_dialog.h"
#include "dialog/pane_geometry.h"
#include "dialog/preview_page.h"
#include "resources/resource_ids.h"

namespace dialog {
namespace {

// Shows a page's reconstruction in the pane and lets the mouse pan it. Place fixes, for an image
// size, the drawn rectangle, the largest pan offsets and which axes pan; VisiblePart turns these
// and the current offsets into the image part to show, and both TakeReconstruction and Draw work
// from it. Place therefore has to run for an image's size before either of them. A drag only
// changes the offsets and invalidates the pane; the next WM_PAINT goes through the page's Paint.
AxisPlacement Horizontal(const RECT& dest, int32_t maxPan, bool pans) {
  return AxisPlacement{dest.left, dest.right, maxPan, pans};
}

// Rebuilds the axis from what Place stored, so that a drag is clamped by the same rule Place uses.
AxisPlacement Vertical(const RECT& dest, int32_t maxPan, bool pans) {
  return AxisPlacement{dest.top, dest.bottom, maxPan, pans};
}

void DrawThroughHost(host::DisplayPixelsProc display, const BITMAPINFOHEADER* header,
                     const void* bits, const RECT& source, const RECT& dest, HDC dc) {
  const bool colour = header->biBitCount == 24;
  host::PixelMap map{};
  map.version = 1;
  map.bounds = host::Rect{0, 0, header->biHeight, header->biWidth};
  map.imageMode = colour ? host::kModeRGBColor : host::kModeGrayScale;
  map.rowBytes = HostRowBytes(header->biBitCount, header->biWidth);
  // 24-bit pixels lie 3 bytes apart with their colour components 1 byte apart; any other depth is
  // described as one-byte gray.
  map.colBytes = colour ? 3 : 1;
  map.planeBytes = 1;
  map.baseAddr = const_cast<void*>(bits);
  // The host's routine is given the visible part without its outermost
  // pixels on every side.
  const host::Rect shown{source.top + 1, source.left + 1, source.bottom - 1, source.right - 1};
  display(&map, &shown, dest.top, dest.left, dc);
}

void DrawWithGdi(const BITMAPINFOHEADER* header, const void* bits, const RECT& source,
                 const RECT& dest, HDC dc) {
  const int width = source.right - source.left;
  // The source row is counted from the bottom: for rows 100 to 500 of an image 1000 high it starts
  // at 1000 - 500 = 500. Source and drawn sizes are equal, so nothing is scaled.
  const int height = source.bottom - source.top;
  // DIB rows are stored bottom-up.
  StretchDIBits(dc, dest.left, dest.top, width, height, source.left, header->biHeight - source.bottom,
                width, height, bits, reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS,
                SRCCOPY);
}

void DrawWithHalftonePalette(const BITMAPINFOHEADER* header, const void* bits, const RECT& source,
                             const RECT& dest, HDC dc) {
  HPALETTE halftone = CreateHalftonePalette(dc);
  if (!halftone) return;
  HPALETTE previous = SelectPalette(dc, halftone, FALSE);
  if (previous) {
    RealizePalette(dc);
    const int mode = SetStretchBltMode(dc, HALFTONE);
    DrawWithGdi(header, bits, source, dest, dc);
    SetStretchBltMode(dc, mode);
    // The halftone palette has to be out of the device context before it is deleted.
    SelectPalette(dc, previous, FALSE);
  }
  DeleteObject(halftone);
}

}  // namespace

TPreviewPane::TPreviewPane(TCompressionDialog& dialog, TPreviewPage& page)
    : TDialogBase(&dialog), dialog_(dialog), page_(page) {}

bool TPreviewPane::Create(HWND pageWindow, const RECT& place) {
  if (!CreateChild(pageWindow, IDD_PREVIEW_PANE)) return false;
  SetWindowPos(Window(), nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(Window(), SW_SHOW);
  GetClientRect(Window(), &paneRect);
  return true;
}

void TPreviewPane::Place(int32_t width, int32_t height) {
  GetClientRect(Window(), &paneRect);
  const AxisPlacement vertical = PlaceAxis(height, paneRect.bottom);
  const AxisPlacement horizontal = PlaceAxis(width, paneRect.right);
  destRect.top = vertical.destLow;
  destRect.bottom = vertical.destHigh;
  destRect.left = horizontal.destLow;
  destRect.right = horizontal.destHigh;
  panVertical = vertical.pans;
  panHorizontal = horizontal.pans;
  maxPanY = vertical.maxPan;
  maxPanX = horizontal.maxPan;
  // The offsets carry over from one image to the next, limited to the new size, so compressing the
  // same image again keeps the same part in view.
  panY = ClampPan(panY, vertical);
  panX = ClampPan(panX, horizontal);
}

RECT TPreviewPane::VisiblePart(const BITMAPINFOHEADER* header) const {
  const Span rows = VisibleSpan(header->biHeight, paneRect.bottom, panVertical, panY);
  const Span columns = VisibleSpan(header->biWidth, paneRect.right, panHorizontal, panX);
  return RECT{columns.low, rows.low, columns.high, rows.high};
}

void TPreviewPane::TakeReconstruction(const BITMAPINFOHEADER* header, void* bits, TRegionFiller* filler) {
  // Remembered with the filler, so that Draw asks it only for the buffer it fills and not for
  // another one passed in.
  filledBits_ = filler ? bits : nullptr;
  filler_ = filler;
  // What is visible now is made (and turned) at once, painted or not.
  const RECT visible = VisiblePart(header);
  if (!dialog_.PaintsThroughHost()) {
    hostLayout_.Reset(nullptr, 0, 0, 0, 0);
    if (filler) filler->FillRegion(visible.top, visible.left, visible.bottom, visible.right);
    return;
  }
  hostLayout_.Reset(static_cast<uint8_t*>(bits), header->biWidth, header->biHeight, header->biBitCount,
                    HostRowBytes(header->biBitCount, header->biWidth), filler);
  hostLayout_.Turn(visible.top, visible.left, visible.bottom, visible.right);
}

void TPreviewPane::Draw(const BITMAPINFOHEADER* header, const void* bits) {
  HWND pane = Window();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(pane, &paint);
  if (!dc) return;
  RECT update = paint.rcPaint;
  // An empty update rectangle is taken as the whole pane; the clip region would otherwise let
  // nothing through.
  if (IsRectEmpty(&update)) update = paneRect;
  HRGN clip = CreateRectRgnIndirect(&update);
  if (dialog_.PreviewReady() && header && bits && clip) {
    SelectClipRgn(dc, clip);
    // Worked out at each paint, because a drag may have changed the offsets since the last one.
    srcRect = VisiblePart(header);
    if (dialog_.PaintsThroughHost()) {
      // Only a reconstruction taken for the host's layout can be handed to it.
      if (hostLayout_.Holds(bits)) {
        hostLayout_.Turn(srcRect.top, srcRect.left, srcRect.bottom, srcRect.right);
        DrawThroughHost(dialog_.HostDisplayPixels(), header, bits, srcRect, destRect, dc);
      }
    } else {
      // GDI draws the buffer as it is: it is made where it is shown.
      if (filler_ && filledBits_ == bits) filler_->FillRegion(srcRect.top, srcRect.left, srcRect.bottom, srcRect.right);
      if (dialog_.PaletteDisplay()) {
        DrawWithHalftonePalette(header, bits, srcRect, destRect, dc);
      } else {
        DrawWithGdi(header, bits, srcRect, destRect, dc);
      }
    }
  }
  ValidateRect(pane, &update);
  EndPaint(pane, &paint);
  // SelectClipRgn uses a copy of the region, so this one still has to be deleted here.
  if (clip) DeleteObject(clip);
}

bool TPreviewPane::OnPaint() {
  page_.Paint();
  return true;
}

bool TPreviewPane::OverImage(const POINT& at) const {
  return InsideDrawn(at.x, destRect.left, destRect.right) && InsideDrawn(at.y, destRect.top, destRect.bottom);
}

bool TPreviewPane::OnMouseDown(POINT at) {
  if (!OverImage(at)) return true;
  // With the mouse captured, moves and the button's release still arrive here when the drag leaves
  // the pane.
  SetCapture(Window());
  lastMouse = at;
  SetCursor(dialog_.Cursors().closedHand);
  dragging = true;
  return true;
}

bool TPreviewPane::OnMouseUp(POINT at) {
  ReleaseCapture();
  dragging = false;
  if (OverImage(at)) SetCursor(dialog_.Cursors().openHand);
  return true;
}

bool TPreviewPane::OnMouseMove(POINT at, WPARAM keys) {
  const TDialogCursors& cursors = dialog_.Cursors();
  if (!OverImage(at) && !dragging) {
    // Only the pane's own open hand is replaced; another cursor, such as the hourglass of a
    // running preview, stays.
    if (GetCursor() == cursors.openHand) SetCursor(cursors.arrow);
    return true;
  }
  if ((keys & MK_LBUTTON) && dragging) {
    SetCursor(cursors.closedHand);
    // The image follows the mouse.
    panX = ClampPan(panX + lastMouse.x - at.x, Horizontal(destRect, maxPanX, panHorizontal));
    // The offset runs against the mouse: with panY 40, a move from 100 up to 90 gives 40 + 100 -
    // 90 = 50, and the image moves up 10 pixels.
    panY = ClampPan(panY + lastMouse.y - at.y, Vertical(destRect, maxPanY, panVertical));
    // The image is redrawn over the same rectangle, so erasing it first would only cause flicker.
    Invalidate(false);
    // Updated even when the offset was held at its limit, so the image follows at once when the
    // mouse turns back.
    lastMouse = at;
    return true;
  }
  SetCursor(cursors.openHand);
  return true;
}

}  // namespace dialog
