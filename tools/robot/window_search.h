// Finding windows, for the UI robot (the windows of another process) and
// for the robots that run on a thread of the process they drive (the test
// host's, the in-process dialog tests'): top-level windows by process or
// thread, title or class, a dialog's controls by identifier, the window
// shown at a point, and reading a control's text across processes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace robot {

// Visible top-level windows of the process (all processes for 0), in
// z-order, topmost first.
std::vector<HWND> VisibleTopLevelWindows(DWORD processId);

// Visible windows of the thread that are not children (its dialogs and
// message boxes), in z-order, topmost first.
std::vector<HWND> VisibleThreadWindows(DWORD threadId);

// Those of them of the dialog class (#32770).
std::vector<HWND> VisibleThreadDialogs(DWORD threadId);

// The first of them with exactly this title, or null.
HWND VisibleThreadWindowTitled(DWORD threadId, const std::string& title);

std::string ClassNameOf(HWND window);

// The window's title (GetWindowText: a top-level window of any process, a
// control of this one).
std::string TitleOf(HWND window);

// Controls below root (children, grandchildren, ...) with that identifier,
// in window order.
std::vector<HWND> DescendantsWithId(HWND root, int id);

// The first window below root of that class (case ignored), or null.
HWND DescendantOfClass(HWND root, const std::string& className);

// Root, or a visible window below it, that has a part waiting to be
// painted (an update region); null when all are painted.
HWND VisibleWindowAwaitingPaint(HWND root);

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
