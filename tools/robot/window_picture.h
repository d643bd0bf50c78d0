// Pictures of windows as they are drawn on the screen, and writing them to
// files: shared by the test host's about-box robot and the UI robot
// (ombrobot). A window of another process can be grabbed too: its window DC
// is readable from outside, a child control's own DC is not, so controls
// are cut out of their top-level window's picture.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace robot {

// 24-bit pixels, blue-green-red, rows top-down and without padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;

  const uint8_t* Pixel(int x, int y) const { return bgr.data() + (static_cast<size_t>(y) * width + x) * 3; }
  bool operator==(const Picture& other) const {
    return width == other.width && height == other.height && bgr == other.bgr;
  }
  bool operator!=(const Picture& other) const { return !(*this == other); }
};

// The header of an uncompressed bitmap with rows top-down, blue-green-red
// (24 bits; 32 with a byte unused), as GDI reads and writes them; a 24-bit
// row is padded to BitmapRowBytes(width).
BITMAPINFO TopDownBitmapInfo(int width, int height, int bitCount = 24);
size_t BitmapRowBytes(int width);

// The whole window, frame included, through GetWindowDC and BitBlt (under
// Wine PrintWindow and WM_PRINT draw a blank background, and CAPTUREBLT
// fails). False when the window has no area or the copy fails.
bool GrabWindow(HWND window, Picture* picture);

// A window that has just appeared or changed may not be painted yet: grabs
// until two pictures settleMs apart agree and show more than one colour,
// for at most timeoutMs (or until *stop becomes true). With watched (in
// picture coordinates), only that part has to agree: a caret blinking
// elsewhere does not keep the picture from settling. False when no grab
// succeeded or the picture never settled (*picture then holds the last
// grab).
bool GrabSettledWindow(HWND window, DWORD timeoutMs, Picture* picture, DWORD settleMs = 50,
                       const std::atomic<bool>* stop = nullptr, const RECT* watched = nullptr);

// The part of picture inside rect (picture coordinates), clipped to it.
Picture CutOut(const Picture& picture, const RECT& rect);

// Number of distinct colours: a blank or unpainted window has one or two.
int CountColours(const Picture& picture);

bool WriteBmp(const std::string& path, const Picture& picture);

// PNG through the Windows imaging component. False with a reason in *error.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace robot
