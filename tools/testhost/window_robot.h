// A robot thread that answers the windows a run opens on the host's thread,
// so that runs with messages and the save dialog need no person:
//   message boxes: their caption and text are noted, then the default
//     answer is clicked (Yes where there is one, else OK);
//   the save-file dialog: the proposed file name is noted, then a given name
//     is typed and Save clicked, or the dialog is cancelled;
//   the compression dialog (a dialog with tabs): OK or Cancel is clicked.
// Its notes are printed, one line per window, after the run.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testhost {

struct WindowRobotOptions {
  std::string saveAs;           // empty: cancel the save dialog
  bool acceptDialog = false;    // the compression dialog: OK (true) or Cancel
};

class WindowRobot {
 public:
  WindowRobot(const WindowRobotOptions& options, DWORD hostThread);
  ~WindowRobot();
  WindowRobot(const WindowRobot&) = delete;
  WindowRobot& operator=(const WindowRobot&) = delete;

  // Stops the robot and prints its notes:
  //   messagebox caption="..." text="..."
  //   savedialog proposed="..." answer=save|cancel
  //   compression answer=ok|cancel
  void Finish(std::ostream& log);

 private:
  void Run();
  void Answer(HWND window);
  void Note(const std::string& line);

  WindowRobotOptions options_;
  DWORD hostThread_;
  std::atomic<bool> stop_{false};
  std::set<HWND> answered_;
  std::mutex notesMutex_;
  std::vector<std::string> notes_;
  std::thread thread_;
};

}  // namespace testhost
