// A robot thread for the about box: it waits for a dialog of the host's
// thread to appear, inspects it, then clicks into it (or closes it) and
// watches it go. Its report tells whether the box looked as it should and
// whether it ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

namespace testhost {

enum class RobotAction { kClick, kClose };

struct AboutReport {
  bool seen = false;
  bool popup = false;       // WS_POPUP without a caption bar
  bool sizeMatches = false; // client area of 186 x 111 dialog units
  bool logo = false;        // a static showing a bitmap
  bool ownedByHost = false;
  bool closed = false;
  std::string text;         // the centred text
  int shotWidth = 0, shotHeight = 0, shotColours = 0;  // the screenshot, when one was asked for
};

class AboutRobot {
 public:
  // hostThread: the thread that will call the module; hostWindow: the
  // window the box should be owned by; screenshot: a BMP file to save the
  // painted box into before it is ended, or empty.
  AboutRobot(RobotAction action, DWORD hostThread, HWND hostWindow, std::string screenshot = {});
  ~AboutRobot();
  AboutRobot(const AboutRobot&) = delete;
  AboutRobot& operator=(const AboutRobot&) = delete;

  // Call after the module returned: stops the robot and gives its report.
  AboutReport Finish();

  static void Print(const AboutReport& report, RobotAction action, std::ostream& log);

 private:
  void Run();
  HWND FindDialog() const;
  void Inspect(HWND dialog);
  void SaveScreenshot(HWND dialog);

  RobotAction action_;
  DWORD hostThread_;
  HWND hostWindow_;
  std::string screenshot_;
  std::atomic<bool> stop_{false};
  AboutReport report_;
  std::thread thread_;
};

}  // namespace testhost
