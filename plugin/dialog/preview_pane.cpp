// The preview pane of a page: where the image lies in it, painting (through
// the host's display routine or with GDI), panning with the mouse and the
// pane's window procedure. Painting draws the reconstruction buffer 1:1,
// clipped to the update rectangle; it never scales or converts.
#include <windowsx.h>

#include "dialog/dialog_state.h"
#include "dialog/pane_geometry.h"
#include "dialog/preview_page.h"

namespace dialog {
namespace {

AxisPlacement Horizontal(const RECT& dest, int32_t maxPan, bool pans) {
  return AxisPlacement{dest.left, dest.right, maxPan, pans};
}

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
    SelectPalette(dc, previous, FALSE);
  }
  DeleteObject(halftone);
}

// The packed mouse position `point`, in the coordinates of window `from`,
// as a point of the pane.
POINT PanePoint(LPARAM point, HWND from, HWND pane) {
  POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  if (from != pane) MapWindowPoints(from, pane, &at, 1);
  return at;
}

bool OverImage(const POINT& at, const RECT& dest) {
  return InsideDrawn(at.x, dest.left, dest.right) && InsideDrawn(at.y, dest.top, dest.bottom);
}

}  // namespace

void TPreviewPage::PlaceImage(int32_t width, int32_t height) {
  GetClientRect(paneWnd, &paneRect);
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
  panY = ClampPan(panY, vertical);
  panX = ClampPan(panX, horizontal);
}

void TPreviewPage::PaintPane(const BITMAPINFOHEADER* header, const void* bits) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(paneWnd, &paint);
  if (!dc) return;
  RECT update = paint.rcPaint;
  if (IsRectEmpty(&update)) update = paneRect;
  HRGN clip = CreateRectRgnIndirect(&update);
  if (state.previewReady && header && bits && clip) {
    SelectClipRgn(dc, clip);
    const Span rows = VisibleSpan(header->biHeight, paneRect.bottom, panVertical, panY);
    const Span columns = VisibleSpan(header->biWidth, paneRect.right, panHorizontal, panX);
    srcRect = RECT{columns.low, rows.low, columns.high, rows.high};
    if (PaintsThroughHost()) {
      DrawThroughHost(HostDisplayPixels(), header, bits, srcRect, destRect, dc);
    } else if (state.paletteDisplay) {
      DrawWithHalftonePalette(header, bits, srcRect, destRect, dc);
    } else {
      DrawWithGdi(header, bits, srcRect, destRect, dc);
    }
  }
  ValidateRect(paneWnd, &update);
  EndPaint(paneWnd, &paint);
  if (clip) DeleteObject(clip);
}

void TPreviewPage::OnMouseDown(LPARAM point, HWND from) {
  const POINT at = PanePoint(point, from, paneWnd);
  if (!OverImage(at, destRect)) return;
  SetCapture(paneWnd);
  lastMouse = MAKELPARAM(at.x, at.y);
  SetCursor(state.closedHand);
  dragging = true;
}

void TPreviewPage::OnMouseUp(LPARAM point, HWND from) {
  const POINT at = PanePoint(point, from, paneWnd);
  ReleaseCapture();
  dragging = false;
  if (OverImage(at, destRect)) SetCursor(state.openHand);
}

void TPreviewPage::OnMouseMove(LPARAM point, WPARAM keys, HWND from) {
  const POINT at = PanePoint(point, from, paneWnd);
  if (!OverImage(at, destRect) && !dragging) {
    if (GetCursor() == state.openHand) SetCursor(state.arrow);
    return;
  }
  if ((keys & MK_LBUTTON) && dragging) {
    SetCursor(state.closedHand);
    // The image follows the mouse.
    panX = ClampPan(panX + GET_X_LPARAM(lastMouse) - at.x, Horizontal(destRect, maxPanX, panHorizontal));
    panY = ClampPan(panY + GET_Y_LPARAM(lastMouse) - at.y, Vertical(destRect, maxPanY, panVertical));
    InvalidateRect(paneWnd, nullptr, FALSE);
    lastMouse = MAKELPARAM(at.x, at.y);
    return;
  }
  SetCursor(state.openHand);
}

INT_PTR CALLBACK TPreviewPage::PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Each pane serves the page that created it, so a paint or a mouse
  // message always reaches the page whose pane it concerns.
  TPreviewPage* page = DialogObject<TPreviewPage>(window, message, lParam);
  if (message == WM_INITDIALOG) return TRUE;
  if (!page) return FALSE;
  return Guarded([&]() -> INT_PTR {
    switch (message) {
      case WM_PAINT:
        page->Paint();
        return TRUE;
      case WM_LBUTTONDOWN:
        page->OnMouseDown(lParam, window);
        return TRUE;
      case WM_LBUTTONUP:
        page->OnMouseUp(lParam, window);
        return TRUE;
      case WM_MOUSEMOVE:
        page->OnMouseMove(lParam, wParam, window);
        return TRUE;
      case WM_SETCURSOR:
        // Over the pane the cursor is the one the pan logic chose.
        if (LOWORD(lParam) == HTCLIENT) {
          SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
        return FALSE;
      default:
        return FALSE;
    }
  });
}

}  // namespace dialog
