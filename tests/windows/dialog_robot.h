// A robot for the compression dialog of the tests: it runs on its own
// thread while the test's thread sits in the dialog's modal loop, finds
// the dialog's windows, reads and sets controls, clicks, answers message
// boxes and takes pictures of panes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dialog_test {

// Polls condition every 10 ms; false when it has not held within a minute
// (a dialog that never reaches the state is a failure, not a slow pass).
bool WaitFor(const std::function<bool()>& condition);

// A visible window of thread with exactly this title; null when there is
// none now, or (WaitForWindow) when none appears within a minute.
HWND FindWindowOf(DWORD thread, const char* title);
HWND WaitForWindow(DWORD thread, const char* title);

// The page window of tab index of the frame's tab control 1074.
HWND PageOf(HWND frame, int tab);
int SelectedTab(HWND frame);

std::string TextOf(HWND window, int id);
// WM_SETTEXT, sent: returns after the owner has handled the change.
void SetText(HWND window, int id, const std::string& text);
// BM_CLICK, sent.
void Click(HWND window, int id);
// WM_COMMAND with a BN_CLICKED from control id, posted: for buttons that
// open a modal window.
void PostClick(HWND window, int id);
// A click on a tab of the tab control, posted (a message box may follow).
void PostTabClick(HWND frame, int tab);

// The client area of window as drawn, top-down, 3 bytes per pixel in
// blue-green-red order.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 3; }
};
bool GrabClient(HWND window, Picture* picture);

// key=value lines of the dialog session's report.
std::map<std::string, std::string> ParseReport(const std::string& text);

}  // namespace dialog_test
