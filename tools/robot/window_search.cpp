// Window searches of the robots.
#include "window_search.h"

namespace robot {
namespace {

// Finds windows by process, thread, class, identifier, title, pending paint or screen point, and
// reads their text and position. The enumerating searches pass Windows a callback and, through
// LPARAM, the address of a record or vector on their own stack; this holds because the enumeration
// ends before the search returns. A callback returns TRUE to go on and FALSE to stop. The dialog
// and title searches filter the result of VisibleThreadWindows and so keep its order.
struct TopLevelSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopLevelSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if ((search->processId == 0 || owner == search->processId) && IsWindowVisible(window)) {
    search->found.push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

struct IdSearch {
  int id;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWithId(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<IdSearch*>(context);
  if (GetDlgCtrlID(window) == search->id) search->found.push_back(window);
  return TRUE;
}

struct ClassSearch {
  std::string name;
  HWND found = nullptr;
};

BOOL CALLBACK FindOfClass(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ClassSearch*>(context);
  if (lstrcmpiA(ClassNameOf(window).c_str(), search->name.c_str()) == 0) {
    // Returning FALSE ends the enumeration, so the first match is kept; without a match found
    // stays null.
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND DescendantOfClass(HWND root, const std::string& className) {
  ClassSearch search{className, nullptr};
  EnumChildWindows(root, FindOfClass, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> VisibleTopLevelWindows(DWORD processId) {
  TopLevelSearch search{processId, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> VisibleThreadWindows(DWORD threadId) {
  std::vector<HWND> found;
  EnumThreadWindows(threadId, CollectVisible, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> VisibleThreadDialogs(DWORD threadId) {
  std::vector<HWND> dialogs;
  for (HWND window : VisibleThreadWindows(threadId)) {
    if (ClassNameOf(window) == "#32770") dialogs.push_back(window);
  }
  return dialogs;
}

HWND VisibleThreadWindowTitled(DWORD threadId, const std::string& title) {
  for (HWND window : VisibleThreadWindows(threadId)) {
    if (TitleOf(window) == title) return window;
  }
  return nullptr;
}

std::string ClassNameOf(HWND window) {
  // Zeroed beforehand, so a failed call yields an empty string.
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A title longer than 1023 characters is cut to fit the buffer, and a failed call gives an empty
// string.
std::string TitleOf(HWND window) {
  char title[1024] = {};
  GetWindowTextA(window, title, sizeof title);
  return title;
}

std::vector<HWND> DescendantsWithId(HWND root, int id) {
  IdSearch search{id, {}};
  EnumChildWindows(root, CollectWithId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Searches depth first, a window before its children. A hidden window ends its branch, since
// nothing below it is visible either. The FALSE for GetUpdateRect keeps the query from erasing the
// background.
HWND VisibleWindowAwaitingPaint(HWND root) {
  if (!IsWindowVisible(root)) return nullptr;
  if (GetUpdateRect(root, nullptr, FALSE)) return root;
  for (HWND child = GetWindow(root, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (HWND waiting = VisibleWindowAwaitingPaint(child)) return waiting;
  }
  return nullptr;
}

// Goes down one level per round, because ChildWindowFromPointEx looks at direct children only. It
// wants the parent's client coordinates, so the screen point is converted afresh for each level.
// Null (point outside) or the parent itself (no child there) ends the descent.
HWND VisibleWindowAt(HWND root, POINT screenPoint) {
  HWND current = root;
  for (;;) {
    POINT local = screenPoint;
    ScreenToClient(current, &local);
    HWND child = ChildWindowFromPointEx(current, local, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    if (!child || child == current) return current;
    current = child;
  }
}

// Sends two messages, each with its own timeout, so the call can take up to twice timeoutMs. *text
// is changed only when both were answered.
bool ReadText(HWND window, DWORD timeoutMs, std::string* text) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeoutMs, &length)) return false;
  // The spare 64 bytes hold the terminator and some growth of the text between the two messages.
  std::string buffer(static_cast<size_t>(length) + 64, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]), SMTO_NORMAL,
                           timeoutMs, &copied)) {
    return false;
  }
  // The count comes from the other window's answer, so it is limited to the buffer's size.
  buffer.resize(static_cast<size_t>(copied) < buffer.size() ? static_cast<size_t>(copied) : buffer.size());
  text->clear();
  for (char c : buffer) {
    if (c != '\r') *text += c;  // message boxes break lines with \r\n
  }
  return true;
}

// With root's corner at (100, 50), a window at (130, 90, 180, 110) becomes (30, 40, 80, 60).
RECT RectWithin(HWND root, HWND window) {
  RECT base{}, r{};
  GetWindowRect(root, &base);
  GetWindowRect(window, &r);
  OffsetRect(&r, -base.left, -base.top);
  return r;
}

RECT ClientRectWithin(HWND root, HWND window) {
  RECT base{}, client{};
  GetWindowRect(root, &base);
  GetClientRect(window, &client);
  // GetClientRect always starts at (0, 0), so the position of the client area has to come from
  // mapping its corner to the screen.
  POINT topLeft{0, 0};
  ClientToScreen(window, &topLeft);
  OffsetRect(&client, topLeft.x - base.left, topLeft.y - base.top);
  return client;
}

}  // namespace robot
