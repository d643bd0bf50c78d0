// The UI robot: runs a script of commands, one a line, that start a program
// and drive its windows from outside as a person would, checking what they
// show. The command language is in README.md beside this file.
//
// Commands are grouped in three files: this class's own file (programs,
// windows, output, variables), control_commands.cpp (typing, clicking,
// sliders, tabs, message boxes, the mouse) and picture_commands.cpp
// (rectangles, screenshots, comparing the screen with image files).
#pragma once

#include <windows.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "target_process.h"
#include "window_picture.h"

namespace robot {

// A command that did not get what it expected; ends the script.
class CommandFailed : public std::runtime_error {
 public:
  explicit CommandFailed(const std::string& what) : std::runtime_error(what) {}
};

struct RobotOptions {
  std::string outputPath;  // the started program's standard output; empty: a temporary file
  std::map<std::string, std::string> variables;
  DWORD timeoutMs = 10000;  // waits that name no time-out
  DWORD settleMs = 2000;    // how long an expect command waits for its condition
};

class Robot {
 public:
  Robot(RobotOptions options, std::ostream& log);
  ~Robot();
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;

  // Runs the script to its end or to the first failure, which is reported
  // with scriptName and the line number. A program still running at the
  // end is ended and counts as a failure. Returns the process exit code:
  // 0 when every command did what it should, 1 otherwise.
  int Run(std::istream& script, const std::string& scriptName);

  // The names and argument forms of every command, for --help.
  static void PrintCommands(std::ostream& out);

 private:
  using Words = std::vector<std::string>;
  struct Command {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    void (Robot::*run)(const Words&);
    const char* usage;
  };
  static const std::vector<Command>& Commands();
  void Execute(const Words& words);

  // Programs, windows, output and variables (robot.cpp).
  void Start(const Words& args);
  void RunProgram(const Words& args);
  void TryRunProgram(const Words& args);
  void WaitWindow(const Words& args);
  void WaitChild(const Words& args);
  void Close(const Words& args);
  void WaitExit(const Words& args);
  void ExpectExit(const Words& args);
  void ExpectOutput(const Words& args);
  void ExpectOutputLine(const Words& args);
  void ExpectOutputCount(const Words& args);
  void WaitOutputCount(const Words& args);
  void OutputCountWithin(const std::string& text, const std::string& count, DWORD timeoutMs);
  void WaitOutput(const Words& args);
  void OutputCount(const Words& args);
  void Set(const Words& args);
  void Calc(const Words& args);
  void ExpectEqual(const Words& args);
  void FileSize(const Words& args);
  void FullPath(const Words& args);
  void Echo(const Words& args);
  void SleepFor(const Words& args);
  void SetTimeout(const Words& args);
  void SetSettle(const Words& args);

  // Controls, keys and the mouse (control_commands.cpp).
  void SetText(const Words& args);
  void Type(const Words& args);
  void ExpectText(const Words& args);
  void ExpectTextStart(const Words& args);
  void WaitText(const Words& args);
  void PrintText(const Words& args);
  void ExpectNumber(const Words& args);
  void WaitNumber(const Words& args);
  void NumberWithin(HWND control, const std::string& number, DWORD timeoutMs);
  void Slider(const Words& args);
  void ExpectSlider(const Words& args);
  void Click(const Words& args);
  void ClickAt(const Words& args);
  // A left click at point (client coordinates of window): the press is
  // sent and waited for like a click, the release follows through the queue.
  void ClickPoint(HWND window, LPARAM point);
  void Check(const Words& args);
  void ExpectChecked(const Words& args);
  void ExpectEnabled(const Words& args);
  void ExpectVisible(const Words& args);
  void Tab(const Words& args);
  void ExpectTab(const Words& args);
  void Select(const Words& args);
  void ExpectItems(const Words& args);
  void ChooseFolder(const Words& args);
  void Key(const Words& args);
  void Drag(const Words& args);
  void AnswerMessage(const Words& args);
  void ExpectMessage(const Words& args);

  // Rectangles and pictures (picture_commands.cpp).
  void Rect(const Words& args);
  void Screenshot(const Words& args);
  void ExpectImage(const Words& args);
  void FindImage(const Words& args);
  void ImageSize(const Words& args);
  void Look(const std::string& selector, long long inset, Picture* shot, RECT* region);
  // Waits until the program has finished what it was doing when the call
  // came (a sent message is answered only between its messages) and no part
  // of root waits to be painted: what a picture of root then shows is what
  // the program has drawn.
  void WaitUntilPainted(HWND root);
  // A picture of root once it is painted and the part of it inside watched
  // (root's picture coordinates) stands still.
  Picture SettledPicture(HWND root, const RECT& watched);

  // The selected window; when it has gone or is hidden, the last selected
  // one still on view (a closed dialog gives the view back to the window
  // below it).
  HWND Window();
  void SelectWindow(HWND window);
  // The control a selector names (see README.md). forAction: a person
  // could use it (visible and enabled), else the command fails.
  HWND Control(const std::string& selector, bool forAction);
  // Waits up to timeoutMs for the control to exist; null at the time-out.
  HWND FindControl(const std::string& selector);
  // Polls check until it returns true or timeoutMs pass; then fails with
  // "expected <expected>, found <what check last reported>".
  void Expect(DWORD timeoutMs, const std::string& expected, const std::function<bool(std::string*)>& check);
  std::string Text(HWND control);
  void ExpectCheckState(HWND box, bool on);
  // The window of the program titled title (or of class name for
  // "class=name"), once it is visible, within timeoutMs.
  HWND WaitForTopLevel(const std::string& titleOrClass, DWORD timeoutMs);
  // The message box titled title: the program's own window, else a dialog
  // of another process with that title and, when text is not empty, that
  // text. Fails at the time-out.
  HWND WaitForMessageBox(const std::string& title, const std::string& text);
  DWORD ProgramId() const { return program_ ? program_->Id() : 0; }
  DWORD Milliseconds(const std::string& text) const;
  long long Integer(const std::string& text) const;
  bool YesNo(const std::string& text) const;  // on/yes/1 or off/no/0
  // Runs a helper program to its end within the time-out; its exit code.
  DWORD RunToEnd(const Words& args);
  // Sends a message with the default time-out; fails when the window does
  // not answer.
  LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void SetVariable(const std::string& name, const std::string& value) { options_.variables[name] = value; }

  RobotOptions options_;
  std::ostream& log_;
  std::unique_ptr<TargetProcess> program_;
  std::string temporaryOutput_;
  std::vector<HWND> selected_;  // the windows selected, most recent last
  bool exitSeen_ = false;
  DWORD exitCode_ = 0;
};

}  // namespace robot
