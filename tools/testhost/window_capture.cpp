// The rows form of window pictures, for the in-process dialog robot and
// tests; the grabbing itself is robot::GrabWindow and its settling loop
// (tools/robot/window_picture), shared with the UI robot.
#include "window_capture.h"

#include <algorithm>

#include "window_picture.h"

namespace testhost {
namespace {

constexpr DWORD kSettleTimeoutMs = 2000;  // 40 grabs 50 ms apart

size_t Stride(int width) { return ((static_cast<size_t>(width) * 3 + 3) / 4) * 4; }

void ToRows(const robot::Picture& picture, int* width, int* height, std::vector<unsigned char>* rows) {
  *width = picture.width;
  *height = picture.height;
  const size_t stride = Stride(picture.width);
  rows->assign(stride * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {  // bottom-up
    const uint8_t* from = picture.Pixel(0, picture.height - 1 - y);
    std::copy(from, from + static_cast<size_t>(picture.width) * 3, rows->begin() + stride * y);
  }
}

}  // namespace

bool GrabWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows) {
  robot::Picture picture;
  if (!robot::GrabWindow(window, &picture)) return false;
  ToRows(picture, width, height, rows);
  return true;
}

bool GrabSettledWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows,
                       const std::atomic<bool>* stop) {
  robot::Picture picture;
  robot::GrabSettledWindow(window, kSettleTimeoutMs, &picture, 50, stop);  // else the last grab
  if (picture.width == 0) return false;
  ToRows(picture, width, height, rows);
  return true;
}

bool WriteBmp(const std::string& path, int width, int height, const std::vector<unsigned char>& rows) {
  robot::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr.resize(static_cast<size_t>(width) * height * 3);
  const size_t stride = Stride(width);
  if (rows.size() < stride * height) return false;
  for (int y = 0; y < height; ++y) {
    const unsigned char* from = rows.data() + stride * (height - 1 - y);
    std::copy(from, from + static_cast<size_t>(width) * 3,
              picture.bgr.begin() + static_cast<size_t>(y) * width * 3);
  }
  return robot::WriteBmp(path, picture);
}

}  // namespace testhost
