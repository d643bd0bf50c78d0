// The about box robot. It polls for the dialog because the host's thread is
// blocked inside the module's modal loop while the box is up.
#include "about_robot.h"

#include <utility>
#include <vector>

#include "window_picture.h"
#include "window_search.h"

namespace testhost {
namespace {

// Runs a thread that polls for a visible dialog of the host's thread, records its properties,
// saves a picture if asked, then posts a click or a close and waits for the dialog to go. The
// thread fills report_ without a lock, and Finish reads it only after the join, so that order must
// stay. Setting stop_ ends both polling loops and the settling of the screenshot.
constexpr int kAboutWidthUnits = 186;
constexpr int kAboutHeightUnits = 111;
constexpr DWORD kPollMilliseconds = 10;
constexpr DWORD kScreenshotTimeoutMs = 2000;

}  // namespace

AboutRobot::AboutRobot(RobotAction action, DWORD hostThread, HWND hostWindow, std::string screenshot)
    : action_(action), hostThread_(hostThread), hostWindow_(hostWindow), screenshot_(std::move(screenshot)) {
  // Started in the body, when all members are initialised, because Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

AboutRobot::~AboutRobot() {
  stop_ = true;
  // After Finish the thread is no longer joinable, and joining it again would throw.
  if (thread_.joinable()) thread_.join();
}

AboutReport AboutRobot::Finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return report_;
}

HWND AboutRobot::FindDialog() const {
  const std::vector<HWND> dialogs = robot::VisibleThreadDialogs(hostThread_);
  return dialogs.empty() ? nullptr : dialogs.front();
}

void AboutRobot::Inspect(HWND dialog) {
  report_.seen = true;
  LONG style = GetWindowLongA(dialog, GWL_STYLE);
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is compared: a box
  // with just a thin border still counts as having no caption.
  report_.popup = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;

  RECT expected{0, 0, kAboutWidthUnits, kAboutHeightUnits};
  // Converts dialog units to pixels by the dialog's own font. As the rectangle starts at 0, right
  // and bottom are the width and height to compare.
  MapDialogRect(dialog, &expected);
  RECT client{};
  GetClientRect(dialog, &client);
  report_.sizeMatches = expected.right == client.right && expected.bottom == client.bottom;

  report_.ownedByHost = hostWindow_ && GetWindow(dialog, GW_OWNER) == hostWindow_;

  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG childStyle = GetWindowLongA(child, GWL_STYLE);
    // The static types are numbers within the mask, not separate flags, so they are compared for
    // equality.
    if ((childStyle & SS_TYPEMASK) == SS_BITMAP) {
      report_.logo = report_.logo || SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
    } else if ((childStyle & SS_TYPEMASK) == SS_CENTER) {
      report_.text = robot::TitleOf(child);
    }
  }
}

// A box that has just appeared may not be painted yet: the picture counts
// once two grabs 50 ms apart agree.
void AboutRobot::SaveScreenshot(HWND dialog) {
  robot::Picture picture;
  robot::GrabSettledWindow(dialog, kScreenshotTimeoutMs, &picture, 50, &stop_);  // else the last grab
  // The grab's result is ignored, so a box that never settled is still saved; a width of 0 means
  // that no grab succeeded.
  if (picture.width == 0 || !robot::WriteBmp(screenshot_, picture)) return;
  report_.shotWidth = picture.width;
  report_.shotHeight = picture.height;
  report_.shotColours = robot::CountColours(picture);
}

void AboutRobot::Run() {
  HWND dialog = nullptr;
  while (!stop_ && !(dialog = FindDialog())) Sleep(kPollMilliseconds);
  // Stopped before a dialog showed up: the report keeps its defaults, with seen false.
  if (!dialog) return;
  Inspect(dialog);
  if (!screenshot_.empty()) SaveScreenshot(dialog);
  if (action_ == RobotAction::kClick) {
    RECT client{};
    GetClientRect(dialog, &client);
    LPARAM point = MAKELPARAM(client.right / 2, client.bottom / 2);
    // Posted rather than sent, so this thread doesn't wait for the box to handle the click. The
    // point is the centre of the client area.
    PostMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageA(dialog, WM_LBUTTONUP, 0, point);
  } else {
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  }
  while (!stop_ && IsWindow(dialog)) Sleep(kPollMilliseconds);
  // Stays false when the robot was stopped while the box was still up.
  report_.closed = !IsWindow(dialog);
}

// Keeps the report on one log line: a line feed in the text is written as \n and carriage returns
// are dropped.
void AboutRobot::Print(const AboutReport& report, RobotAction action, std::ostream& log) {
  std::string text;
  for (char c : report.text) {
    if (c == '\n') {
      text += "\\n";
    } else if (c != '\r') {
      text += c;
    }
  }
  log << "about robot=" << (action == RobotAction::kClick ? "click" : "close")
      << " seen=" << report.seen << " popup=" << report.popup
      << " size=" << report.sizeMatches << " logo=" << report.logo
      << " owner=" << (report.ownedByHost ? "host" : "other") << " closed=" << report.closed
      << " shot=" << report.shotWidth << "x" << report.shotHeight << " colours=" << report.shotColours
      << " text=\"" << text << "\"" << std::endl;
}

}  // namespace testhost
