// Pictures of windows as they are drawn, for robots and tests, as bottom-up
// rows; a form of robot::Picture (tools/robot/window_picture.h), which does
// the grabbing.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace testhost {

// The whole window (frame included) as bottom-up 24-bit rows padded to 4
// bytes, blue-green-red. False when the window has no area or the picture
// cannot be taken.
bool GrabWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows);

// A window that has just appeared or changed may not be painted yet: grabs
// it until two grabs 50 ms apart agree and show more than one colour (for
// at most 2 s, or until stop becomes true). False when no picture could be
// taken.
bool GrabSettledWindow(HWND window, int* width, int* height, std::vector<unsigned char>* rows,
                       const std::atomic<bool>* stop = nullptr);

// Writes such rows as a 24-bit BMP file.
bool WriteBmp(const std::string& path, int width, int height, const std::vector<unsigned char>& rows);

}  // namespace testhost
