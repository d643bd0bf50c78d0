// Scales the setup dialogs' logo to the screen's DPI (see logo_scaling.h).
#include "logo_scaling.h"

namespace {

HWND FindBitmapStatic(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return child;
  }
  return nullptr;
}

// A copy of source, width x height, smoothed (HALFTONE); null on failure.
HBITMAP StretchedCopy(HBITMAP source, int width, int height) {
  BITMAP info{};
  if (!GetObjectA(source, sizeof info, &info)) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP copy = CreateCompatibleBitmap(screen, width, height);
  if (from && to && copy) {
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, copy);
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  } else if (copy) {
    DeleteObject(copy);
    copy = nullptr;
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return copy;
}

}  // namespace

DpiScaledLogo::~DpiScaledLogo() {
  if (scaled_) DeleteObject(scaled_);
}

void DpiScaledLogo::Apply(HWND dialog) {
  HWND logo = FindBitmapStatic(dialog);
  if (!logo || scaled_) return;
  HDC screen = GetDC(nullptr);
  const int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  const int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpiX == 96 && dpiY == 96) return;
  auto original = reinterpret_cast<HBITMAP>(SendMessageA(logo, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP info{};
  if (!original || !GetObjectA(original, sizeof info, &info)) return;
  scaled_ = StretchedCopy(original, MulDiv(info.bmWidth, dpiX, 96), MulDiv(info.bmHeight, dpiY, 96));
  if (!scaled_) return;
  // The static hands back the original it loaded from the template, which
  // is then ours to delete; it never deletes the copy, the destructor does.
  auto previous = reinterpret_cast<HBITMAP>(
      SendMessageA(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled_)));
  if (previous && previous != scaled_) DeleteObject(previous);
}
