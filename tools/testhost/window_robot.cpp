// The window robot. It polls because the host's thread sits in the modal
// loop of whatever window is up; it posts its clicks, since a sent click
// that opens another modal window would block it.
#include "window_robot.h"

#include <commctrl.h>

#include <cstring>

#include "window_search.h"

namespace testhost {
namespace {

constexpr DWORD kPollMilliseconds = 10;
constexpr int kFileNameBox = 1148;  // the save dialog's file-name box

// Keeps each note on one log line. Carriage returns are dropped, so a CR LF pair becomes a single
// \n escape.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// The message of a message box: its text static (not the icon).
std::string MessageText(HWND box) {
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_stricmp(robot::ClassNameOf(child).c_str(), "Static") != 0) continue;
    // An icon is also a Static control, so the style's type bits are what tell it from the text.
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
    std::string text = robot::TitleOf(child);
    if (!text.empty()) return text;
  }
  return std::string();
}

// Clicks the control with this id or, where the dialog has no such direct child, posts the
// WM_COMMAND that a click would have produced.
void Click(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button) {
    PostMessageA(button, BM_CLICK, 0, 0);
  } else {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  }
}

}  // namespace

WindowRobot::WindowRobot(const WindowRobotOptions& options, DWORD hostThread)
    : options_(options), hostThread_(hostThread) {
  // Started in the constructor's body, when every member Run uses has already been constructed.
  thread_ = std::thread([this] { Run(); });
}

// Joins the thread if Finish has not already done so; notes not yet printed are dropped.
WindowRobot::~WindowRobot() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// The thread is joined before the notes are printed, so no later note can be missed. Clearing them
// makes a second call print nothing.
void WindowRobot::Finish(std::ostream& log) {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(notesMutex_);
  for (const std::string& line : notes_) log << line << std::endl;
  notes_.clear();
}

void WindowRobot::Note(const std::string& line) {
  std::lock_guard<std::mutex> lock(notesMutex_);
  notes_.push_back(line);
}

// Tells the windows apart by their controls: a file-name box means the save dialog, a tab control
// the compression dialog, and whatever remains is treated as a message box.
void WindowRobot::Answer(HWND window) {
  if (GetDlgItem(window, kFileNameBox)) {
    std::string proposed = robot::TitleOf(GetDlgItem(window, kFileNameBox));
    bool save = !options_.saveAs.empty();
    Note("savedialog proposed=\"" + Escaped(proposed) + "\" answer=" + (save ? "save" : "cancel"));
    if (save) {
      // Sent, not posted: the call returns only after the box has handled the text, so the name is
      // in place before the click on Save is queued.
      SendMessageA(GetDlgItem(window, kFileNameBox), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(options_.saveAs.c_str()));
      Click(window, IDOK);
    } else {
      Click(window, IDCANCEL);
    }
  } else if (robot::DescendantOfClass(window, WC_TABCONTROLA)) {
    Note(std::string("compression answer=") + (options_.acceptDialog ? "ok" : "cancel"));
    Click(window, options_.acceptDialog ? IDOK : IDCANCEL);
  } else {
    Note("messagebox caption=\"" + Escaped(robot::TitleOf(window)) + "\" text=\"" +
         Escaped(MessageText(window)) + "\"");
    Click(window, GetDlgItem(window, IDYES) ? IDYES : IDOK);
  }
}

void WindowRobot::Run() {
  while (!stop_) {
    const std::vector<HWND> dialogs = robot::VisibleThreadDialogs(hostThread_);
    // Forgets windows that are gone. Windows can reuse a handle's value, and a new dialog with an
    // old value would otherwise never be answered.
    for (auto it = answered_.begin(); it != answered_.end();) {
      it = IsWindow(*it) ? std::next(it) : answered_.erase(it);
    }
    for (HWND dialog : dialogs) {
      // insert reports true only for a handle not yet in the set, so a dialog that is still
      // closing at the next poll is not clicked again.
      if (answered_.insert(dialog).second) Answer(dialog);
    }
    // stop_ is tested once per pass, so stopping waits for the current pass and this sleep.
    Sleep(kPollMilliseconds);
  }
}

}  // namespace testhost
