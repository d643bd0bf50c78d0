// Finding the windows of the driven program: its top-level windows by title
// or class, a dialog's controls by identifier, the window shown at a point,
// and reading a control's text from another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace robot {

// Visible top-level windows of the process (all processes for 0), in
// z-order, topmost first.
std::vector<HWND> VisibleTopLevelWindows(DWORD processId);

std::string ClassNameOf(HWND window);

// Controls below root (children, grandchildren, ...) with that identifier,
// in window order.
std::vector<HWND> DescendantsWithId(HWND root, int id);

// The first window below root of that class (case ignored), or null.
HWND DescendantOfClass(HWND root, const std::string& className);

// The deepest visible window below root that contains the screen point,
// root itself when no child does.
HWND VisibleWindowAt(HWND root, POINT screenPoint);

// A control's text through WM_GETTEXT, which Wine carries between
// processes (GetWindowText does not ask a window of another process).
// False when the window did not answer within timeoutMs.
bool ReadText(HWND window, DWORD timeoutMs, std::string* text);

// The window rectangle of window in the coordinates of root's window
// rectangle (the coordinates of root's screenshot).
RECT RectWithin(HWND root, HWND window);

// The client area of window in the same coordinates.
RECT ClientRectWithin(HWND root, HWND window);

}  // namespace robot
