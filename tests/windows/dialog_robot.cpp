/*
 * Drives the dialog's windows from another thread by window messages. Sent messages return once
 * the dialog's thread has handled them, so the result can be read on the next line. Posted ones
 * return at once, for clicks that open a modal window and would hold the sender; their effects are
 * then polled with WaitFor.
 */
#include "dialog_robot.h"

#include <commctrl.h>

#include <sstream>
#include <utility>

#include "window_picture.h"
#include "window_search.h"

namespace dialog_test {
namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kPatienceMilliseconds = 60000;
constexpr int kPageTabs = 1074;

}  // namespace

bool WaitFor(const std::function<bool()>& condition) {
  // Counts the sleeps alone, 6000 of 10 ms, so a slow condition stretches the minute.
  for (int waited = 0; waited < kPatienceMilliseconds; waited += kPollMilliseconds) {
    if (condition()) return true;
    Sleep(kPollMilliseconds);
  }
  return condition();
}

HWND FindWindowOf(DWORD thread, const char* title) { return robot::VisibleThreadWindowTitled(thread, title); }

HWND WaitForWindow(DWORD thread, const char* title) {
  HWND found = nullptr;
  // Each poll overwrites found, so a timeout leaves it null.
  WaitFor([&] { return (found = FindWindowOf(thread, title)) != nullptr; });
  return found;
}

HWND PageOf(HWND frame, int tab) {
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  // The reply is 0 for a tab that does not exist, which becomes a null page.
  if (!SendMessageA(GetDlgItem(frame, kPageTabs), TCM_GETITEMA, tab, reinterpret_cast<LPARAM>(&item)))
    return nullptr;
  return reinterpret_cast<HWND>(item.lParam);
}

int SelectedTab(HWND frame) {
  return static_cast<int>(SendMessageA(GetDlgItem(frame, kPageTabs), TCM_GETCURSEL, 0, 0));
}

std::string TextOf(HWND window, int id) {
  char text[512] = {};
  GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

void SetText(HWND window, int id, const std::string& text) {
  SendMessageA(GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Click(HWND window, int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); }

void PostClick(HWND window, int id) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void PostTabClick(HWND frame, int tab) {
  HWND tabs = GetDlgItem(frame, kPageTabs);
  RECT item{};
  SendMessageA(tabs, TCM_GETITEMRECT, tab, reinterpret_cast<LPARAM>(&item));
  // The middle of the tab: left 2 and right 62 give x = 32.
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  PostMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(tabs, WM_LBUTTONUP, 0, at);
}

bool GrabClient(HWND window, Picture* picture) {
  robot::Picture whole;
  if (!robot::GrabWindow(window, &whole)) return false;
  robot::Picture part = robot::CutOut(whole, robot::ClientRectWithin(window, window));
  picture->width = part.width;
  picture->height = part.height;
  picture->pixels = std::move(part.bgr);
  return true;
}

std::map<std::string, std::string> ParseReport(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    // Splits at the first equals sign: "a=b=c" stores "b=c" under "a". A repeated key keeps its
    // last value.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace dialog_test
