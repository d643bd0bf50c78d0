// Pictures of windows as they are drawn, for robots and tests: a window's
// pixels through GetWindowDC and BitBlt (PrintWindow draws a blank
// background under Wine), and writing them as a BMP file.
#include "window_capture.h"

#include <cstdio>

namespace testhost {

// The window as drawn, bottom-up 24-bit rows: GetWindowDC and BitBlt see
// the whole window (PrintWindow draws a blank background under Wine).
bool GrabWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows) {
  RECT r{};
  GetWindowRect(window, &r);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  if (*width <= 0 || *height <= 0) return false;
  HDC windowDc = GetWindowDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = *width;
  info.bmiHeader.biHeight = *height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memoryDc, bitmap);
    ok = BitBlt(memoryDc, 0, 0, *width, *height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const size_t stride = ((*width * 3 + 3) / 4) * 4;
    const auto* p = static_cast<const unsigned char*>(bits);
    rows->assign(p, p + stride * *height);
    SelectObject(memoryDc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  return ok;
}

bool GrabSettledWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows,
                       const std::atomic<bool>* stop) {
  std::vector<unsigned char> previous;
  rows->clear();
  for (int attempt = 0; attempt < 40 && !(stop && *stop); ++attempt) {
    if (!GrabWindow(window, width, height, rows)) return false;
    if (*rows == previous) break;
    previous.swap(*rows);
    Sleep(50);
  }
  if (rows->empty()) rows->swap(previous);
  return !rows->empty();
}

bool WriteBmp(const std::string& path, int width, int height, const std::vector<unsigned char>& rows) {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(rows.size());
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
            std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace testhost
