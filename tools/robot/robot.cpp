// The robot's script loop and its commands for programs, windows, output
// and variables.
#include "robot.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "script_text.h"
#include "window_picture.h"
#include "window_search.h"

namespace robot {
namespace {

// The pause between two looks in Expect and WaitForTopLevel; a wait can overrun its time-out by
// about this much.
constexpr DWORD kPollMs = 20;

// Splits at newlines and drops one carriage return from the end of each line, so "a\r\nb\r\n"
// gives "a" and "b". A final newline adds no empty line, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Counts lines, not occurrences: a line that holds text twice still adds one. An empty text
// matches every line.
size_t CountLinesContaining(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : Lines(output)) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Formats the end of the output for a failure message. Each line starts with a newline and an
// indent, so callers append the result directly after a colon.
std::string LastLines(const std::string& output, size_t count) {
  std::vector<std::string> lines = Lines(output);
  std::string tail;
  // The size is compared before subtracting because size_t cannot go below zero. With 25 lines and
  // a count of 20 the loop starts at index 5; with 3 lines it starts at 0.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    tail += "\n    | " + lines[i];
  }
  return tail.empty() ? " (no output)" : tail;
}

}  // namespace

Robot::Robot(RobotOptions options, std::ostream& log) : options_(std::move(options)), log_(log) {}

Robot::~Robot() {
  // The program object has to go before the file it was given for its output. Members are
  // destroyed only after this body, so without the explicit reset the deletion would come first. A
  // file named in outputPath is left in place.
  program_.reset();
  if (!temporaryOutput_.empty()) DeleteFileA(temporaryOutput_.c_str());
}

// The one table behind both dispatch and help. The two numbers are the fewest and most arguments,
// not counting the command name; the handlers index args relying on them, so a change to a
// handler's arguments must be made here too. PrintCommands lists the entries in this order.
const std::vector<Robot::Command>& Robot::Commands() {
  static const std::vector<Command> commands = {
      {"start", 1, 99, &Robot::Start, "start PROGRAM [ARG...]"},
      {"run", 1, 99, &Robot::RunProgram, "run PROGRAM [ARG...]"},
      {"try-run", 1, 99, &Robot::TryRunProgram, "try-run PROGRAM [ARG...]"},
      {"wait-window", 1, 2, &Robot::WaitWindow, "wait-window TITLE|class=NAME [TIMEOUT_MS]"},
      {"wait-child", 1, 2, &Robot::WaitChild, "wait-child CONTROL [TIMEOUT_MS]"},
      {"close", 0, 0, &Robot::Close, "close"},
      {"wait-exit", 0, 1, &Robot::WaitExit, "wait-exit [TIMEOUT_MS]"},
      {"expect-exit", 1, 2, &Robot::ExpectExit, "expect-exit CODE [TIMEOUT_MS]"},
      {"expect-output", 1, 1, &Robot::ExpectOutput, "expect-output TEXT"},
      {"expect-output-line", 1, 1, &Robot::ExpectOutputLine, "expect-output-line LINE"},
      {"expect-output-count", 2, 2, &Robot::ExpectOutputCount, "expect-output-count TEXT N"},
      {"wait-output", 1, 2, &Robot::WaitOutput, "wait-output TEXT [TIMEOUT_MS]"},
      {"wait-output-count", 2, 3, &Robot::WaitOutputCount, "wait-output-count TEXT N [TIMEOUT_MS]"},
      {"output-count", 2, 2, &Robot::OutputCount, "output-count NAME TEXT"},
      {"set", 2, 2, &Robot::Set, "set NAME VALUE"},
      {"calc", 2, 2, &Robot::Calc, "calc NAME EXPRESSION"},
      {"expect-equal", 2, 2, &Robot::ExpectEqual, "expect-equal VALUE EXPECTED"},
      {"file-size", 2, 2, &Robot::FileSize, "file-size NAME FILE"},
      {"full-path", 2, 2, &Robot::FullPath, "full-path NAME PATH"},
      {"echo", 0, 99, &Robot::Echo, "echo [TEXT...]"},
      {"sleep", 1, 1, &Robot::SleepFor, "sleep MS"},
      {"timeout", 1, 1, &Robot::SetTimeout, "timeout MS"},
      {"settle", 1, 1, &Robot::SetSettle, "settle MS"},
      {"set-text", 2, 2, &Robot::SetText, "set-text CONTROL TEXT"},
      {"type", 2, 2, &Robot::Type, "type CONTROL TEXT"},
      {"expect-text", 2, 2, &Robot::ExpectText, "expect-text CONTROL TEXT"},
      {"expect-text-start", 2, 2, &Robot::ExpectTextStart, "expect-text-start CONTROL TEXT"},
      {"wait-text", 2, 3, &Robot::WaitText, "wait-text CONTROL TEXT [TIMEOUT_MS]"},
      {"print-text", 1, 2, &Robot::PrintText, "print-text CONTROL [NAME]"},
      {"expect-number", 2, 2, &Robot::ExpectNumber, "expect-number CONTROL N"},
      {"wait-number", 2, 3, &Robot::WaitNumber, "wait-number CONTROL N [TIMEOUT_MS]"},
      {"slider", 2, 2, &Robot::Slider, "slider CONTROL POSITION"},
      {"expect-slider", 2, 2, &Robot::ExpectSlider, "expect-slider CONTROL POSITION"},
      {"click", 1, 1, &Robot::Click, "click CONTROL"},
      {"click-at", 3, 3, &Robot::ClickAt, "click-at CONTROL X Y"},
      {"check", 2, 2, &Robot::Check, "check CONTROL on|off"},
      {"expect-checked", 2, 2, &Robot::ExpectChecked, "expect-checked CONTROL on|off"},
      {"expect-enabled", 2, 2, &Robot::ExpectEnabled, "expect-enabled CONTROL yes|no"},
      {"expect-visible", 2, 2, &Robot::ExpectVisible, "expect-visible CONTROL yes|no"},
      {"tab", 2, 2, &Robot::Tab, "tab CONTROL INDEX"},
      {"expect-tab", 2, 2, &Robot::ExpectTab, "expect-tab CONTROL INDEX"},
      {"select", 2, 2, &Robot::Select, "select CONTROL ITEM_TEXT"},
      {"expect-items", 1, 99, &Robot::ExpectItems, "expect-items CONTROL [ITEM_TEXT...]"},
      {"choose-folder", 1, 2, &Robot::ChooseFolder, "choose-folder PATH [TIMEOUT_MS]"},
      {"key", 1, 2, &Robot::Key, "key KEY [CONTROL]"},
      {"drag", 5, 6, &Robot::Drag, "drag CONTROL X1 Y1 X2 Y2 [STEPS]"},
      {"answer-message", 2, 3, &Robot::AnswerMessage, "answer-message TITLE BUTTON [TEXT]"},
      {"expect-message", 2, 2, &Robot::ExpectMessage, "expect-message TITLE TEXT"},
      {"rect", 1, 2, &Robot::Rect, "rect CONTROL [NAME]"},
      {"screenshot", 1, 3, &Robot::Screenshot, "screenshot FILE.png|FILE.bmp [CONTROL [client]]"},
      {"expect-image", 4, 6, &Robot::ExpectImage, "expect-image CONTROL FILE DX DY [TOLERANCE [INSET]]"},
      {"find-image", 2, 5, &Robot::FindImage, "find-image CONTROL FILE [NAME [TOLERANCE [INSET]]]"},
      {"image-size", 2, 2, &Robot::ImageSize, "image-size FILE NAME"},
  };
  return commands;
}

void Robot::PrintCommands(std::ostream& out) {
  for (const Command& command : Commands()) out << "  " << command.usage << "\n";
}

int Robot::Run(std::istream& script, const std::string& scriptName) {
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    // Blank lines are counted as well, so the numbers in the log match those an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Words words;
    std::string error;
    try {
      if (!SplitWords(line, &words, &error)) throw CommandFailed(error);
      if (words.empty()) continue;
      // Logged before variables are replaced, so the log shows the line as the script has it.
      log_ << number << ": " << line << std::endl;
      // Variables are replaced after the split, so a value such as "a b" stays one argument. The
      // first word is treated the same way, so a command name can come from a variable too.
      for (std::string& word : words) {
        std::string expanded;
        if (!ExpandVariables(word, options_.variables, &expanded, &error)) throw CommandFailed(error);
        word = expanded;
      }
      Execute(words);
    } catch (const CommandFailed& failure) {
      log_ << scriptName << ":" << number << ": " << line << "\n  failed: " << failure.what() << std::endl;
      // The output is logged before the program is ended, so the report shows its state at the
      // failure.
      if (program_ && program_->Running()) {
        log_ << "  the program still runs; ending it. Its output so far:" << LastLines(program_->Output(), 20)
             << std::endl;
        program_->Terminate();
      }
      return 1;
    }
  }
  // Close only posts its request, so a script that stops right after it can still get here. A
  // wait-exit or expect-exit before the end avoids that.
  if (program_ && program_->Running()) {
    log_ << scriptName << ": the program still runs at the end of the script; ending it" << std::endl;
    program_->Terminate();
    return 1;
  }
  log_ << scriptName << ": all " << number << " lines done" << std::endl;
  return 0;
}

// Names must match exactly, and the first match in the table runs. Failures are thrown, not
// returned, and Run turns them into the report and the exit code.
void Robot::Execute(const Words& words) {
  const std::string& name = words[0];
  for (const Command& command : Commands()) {
    if (name != command.name) continue;
    const size_t count = words.size() - 1;
    // The handlers read args[0], and args[1] where the minimum is two, without a check of their
    // own; this test is what makes that valid.
    if (count < command.minArgs || count > command.maxArgs) {
      throw CommandFailed(std::string("usage: ") + command.usage);
    }
    Words args(words.begin() + 1, words.end());
    (this->*command.run)(args);
    return;
  }
  throw CommandFailed("unknown command " + name);
}

// The limit of one hour also keeps the value well inside a DWORD, so the cast loses nothing.
DWORD Robot::Milliseconds(const std::string& text) const {
  long long value = 0;
  if (!ParseInteger(text, &value) || value < 0 || value > 3600000) {
    throw CommandFailed("not a time in milliseconds (0 to 3600000): " + text);
  }
  return static_cast<DWORD>(value);
}

long long Robot::Integer(const std::string& text) const {
  long long value = 0;
  if (!ParseInteger(text, &value)) throw CommandFailed("not an integer: " + text);
  return value;
}

bool Robot::YesNo(const std::string& text) const {
  if (text == "on" || text == "yes" || text == "1") return true;
  if (text == "off" || text == "no" || text == "0") return false;
  throw CommandFailed("on/yes or off/no expected: " + text);
}

// The check comes before the clock is read, so a time-out of 0 still gives it one try, and a
// condition that comes true during the last pause still counts. check should fill in its string
// before it returns false, as that text ends up in the failure message.
void Robot::Expect(DWORD timeoutMs, const std::string& expected, const std::function<bool(std::string*)>& check) {
  const DWORD start = GetTickCount();
  std::string found;
  for (;;) {
    found.clear();
    if (check(&found)) return;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
    // it gives 32 ms.
    if (GetTickCount() - start >= timeoutMs) break;
    Sleep(kPollMs);
  }
  throw CommandFailed("expected " + expected + ", found " + found);
}

// ---- programs and windows

void Robot::Start(const Words& args) {
  // Only a running program blocks a new start; one that has ended is replaced below.
  if (program_ && program_->Running()) throw CommandFailed("a program is running already");
  std::string output = options_.outputPath;
  if (output.empty()) {
    // The temporary file is made once and used again by later starts; the destructor deletes it.
    if (temporaryOutput_.empty()) {
      char folder[MAX_PATH] = {}, file[MAX_PATH] = {};
      GetTempPathA(sizeof folder, folder);
      if (!GetTempFileNameA(folder, "rbt", 0, file)) throw CommandFailed("no temporary file for the output");
      temporaryOutput_ = file;
    }
    output = temporaryOutput_;
  }
  program_ = std::make_unique<TargetProcess>();
  // The selected windows and the exit state belong to the previous program. Windows may reuse a
  // handle value, so an old one must not be carried over.
  selected_.clear();
  exitSeen_ = false;
  std::string error;
  if (!program_->Start(args[0], Words(args.begin() + 1, args.end()), output, &error)) {
    // Without the reset, later code would find a program_ that never started; a null one makes
    // commands such as wait-exit say that no program was started.
    program_.reset();
    throw CommandFailed(error);
  }
  // Only gives the program time to get ready. The result is not looked at, since a console program
  // has no input queue to wait for; wait-window does the real waiting.
  WaitForInputIdle(program_->Handle(), options_.timeoutMs);
}

// Works on local handles and leaves program_ and selected_ alone, so a helper can run while the
// started program is still open. A helper that cannot start or outlasts the default time-out
// throws; otherwise the caller judges the exit code.
DWORD Robot::RunToEnd(const Words& args) {
  std::string commandLine = QuoteArgument(args[0]);
  for (size_t i = 1; i < args.size(); ++i) commandLine += " " + QuoteArgument(args[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA takes the command line as a non-const buffer, hence the writable copy with its
  // own terminating zero.
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  // The helper inherits the robot's handles. If both write to the same output, the flush keeps the
  // robot's earlier lines ahead of the helper's.
  log_.flush();
  if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    throw CommandFailed("cannot start " + commandLine);
  }
  CloseHandle(info.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(info.hProcess, options_.timeoutMs) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(info.hProcess, 255);
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  // Thrown only after the process handle is closed, so a time-out does not leak it. The 255 given
  // above never reaches the caller.
  if (!ended) throw CommandFailed("still running after " + std::to_string(options_.timeoutMs) + " ms");
  return code;
}

void Robot::RunProgram(const Words& args) {
  const DWORD code = RunToEnd(args);
  if (code != 0) throw CommandFailed("exit code " + std::to_string(code));
}

// Any exit code is accepted and only logged, where RunProgram fails on one other than 0. A failed
// start or a time-out still ends the script, because RunToEnd throws for those.
void Robot::TryRunProgram(const Words& args) { log_ << "  exit code " << RunToEnd(args) << std::endl; }

// Returns null instead of throwing, so that the caller can word the failure. The comparison is
// with the whole title or class name: "class=Edit" looks for exactly "Edit", and part of a title
// does not match.
HWND Robot::WaitForTopLevel(const std::string& titleOrClass, DWORD timeoutMs) {
  const bool byClass = titleOrClass.compare(0, 6, "class=") == 0;
  const std::string wanted = byClass ? titleOrClass.substr(6) : titleOrClass;
  const DWORD start = GetTickCount();
  for (;;) {
    for (HWND window : VisibleTopLevelWindows(ProgramId())) {
      if (byClass ? ClassNameOf(window) == wanted : wanted == TitleOf(window)) return window;
    }
    // An ended program will show no more windows, so the rest of the time-out is skipped. With no
    // program started, the wait runs its full length.
    if (program_ && !program_->Running()) return nullptr;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(kPollMs);
  }
}

// Takes the window out before adding it at the end, so it is listed once. Selecting A, B and then
// A again leaves B, A, and when A closes B is current again.
void Robot::SelectWindow(HWND window) {
  selected_.erase(std::remove(selected_.begin(), selected_.end(), window), selected_.end());
  selected_.push_back(window);
}

// Windows dropped here are gone from the list for good: one that was hidden and is shown again
// later must be selected again. Throws when none is left, so callers get a window that was visible
// a moment ago.
HWND Robot::Window() {
  // A dialog that has ended is hidden at once and destroyed a little later.
  while (!selected_.empty() && !(IsWindow(selected_.back()) && IsWindowVisible(selected_.back()))) {
    selected_.pop_back();
  }
  if (selected_.empty()) throw CommandFailed("no window selected (wait-window first)");
  return selected_.back();
}

void Robot::WaitWindow(const Words& args) {
  const DWORD timeout = args.size() > 1 ? Milliseconds(args[1]) : options_.timeoutMs;
  HWND window = WaitForTopLevel(args[0], timeout);
  if (!window) {
    std::string seen;
    // Lists what is on view now, so a mistyped title can be told from a window that never came.
    for (HWND other : VisibleTopLevelWindows(ProgramId())) {
      seen += " " + Quoted(TitleOf(other)) + " (" + ClassNameOf(other) + ")";
    }
    std::string state = program_ && !program_->Running() ? "the program has ended; " : "";
    throw CommandFailed("no window " + Quoted(args[0]) + ": " + state +
                        (seen.empty() ? "no visible windows" : "visible windows:" + seen));
  }
  // A window that has just appeared may still be filling itself (a file
  // dialog lists its folder after it shows): wait until its picture stands
  // still, as a person waits before typing into it.
  Picture settled;
  // The window is selected only after this wait, and the picture itself is not used.
  GrabSettledWindow(window, options_.settleMs, &settled);
  SelectWindow(window);
}

void Robot::WaitChild(const Words& args) {
  const DWORD timeout = args.size() > 1 ? Milliseconds(args[1]) : options_.timeoutMs;
  const DWORD saved = options_.timeoutMs;
  // FindControl has no time-out parameter and waits for options_.timeoutMs, so this command's
  // limit is put there for the call. It must be restored afterwards, or later commands would take
  // it as their default.
  options_.timeoutMs = timeout;
  HWND control = FindControl(args[0]);
  options_.timeoutMs = saved;
  if (!control) throw CommandFailed("no control " + args[0] + " after " + std::to_string(timeout) + " ms");
}

void Robot::Close(const Words&) {
  // As the close box does: the system command, which sends WM_CLOSE.
  PostMessageA(Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Robot::WaitExit(const Words& args) {
  if (!program_) throw CommandFailed("no program started");
  const DWORD timeout = args.empty() ? options_.timeoutMs : Milliseconds(args[0]);
  DWORD code = 0;
  if (!program_->WaitForExit(timeout, &code)) {
    throw CommandFailed("the program still runs after " + std::to_string(timeout) + " ms");
  }
  exitSeen_ = true;
  // Kept for ExpectExit, which reads it right after calling this method.
  exitCode_ = code;
  log_ << "  exit code " << code << std::endl;
}

void Robot::ExpectExit(const Words& args) {
  // Parsed before the wait, so a mistyped code fails at once instead of after the program ends.
  const long long wanted = Integer(args[0]);
  // The remaining words become WaitExit's own arguments: "expect-exit 0 5000" passes "5000" as the
  // time-out, and "expect-exit 0" passes none.
  WaitExit(Words(args.begin() + 1, args.end()));
  // Exit codes are unsigned here: a program that returns -1 is seen as 4294967295, and the script
  // must give that number.
  if (static_cast<long long>(exitCode_) != wanted) {
    throw CommandFailed("expected exit code " + args[0] + ", found " + std::to_string(exitCode_) +
                        "; output:" + LastLines(program_->Output(), 20));
  }
}

// ---- the program's output

void Robot::ExpectOutput(const Words& args) {
  if (!program_) throw CommandFailed("no program started");
  // Output may arrive slightly after the action that caused it, so even an expect command polls
  // for the settle time. WaitOutput makes the same test with the longer default or a given
  // time-out.
  Expect(options_.settleMs, "a line with " + Quoted(args[0]), [&](std::string* found) {
    // One copy serves both the report and the test, so a failure message shows the very output
    // that was judged.
    const std::string output = program_->Output();
    *found = LastLines(output, 20);
    return CountLinesContaining(output, args[0]) > 0;
  });
}

void Robot::ExpectOutputLine(const Words& args) {
  if (!program_) throw CommandFailed("no program started");
  Expect(options_.settleMs, "the line " + Quoted(args[0]), [&](std::string* found) {
    const std::string output = program_->Output();
    *found = LastLines(output, 40);
    const std::vector<std::string> lines = Lines(output);
    // The whole line must be equal, spaces and case included; only a carriage return at its end is
    // ignored.
    return std::find(lines.begin(), lines.end(), args[0]) != lines.end();
  });
}

void Robot::ExpectOutputCount(const Words& args) { OutputCountWithin(args[0], args[1], options_.settleMs); }

void Robot::WaitOutputCount(const Words& args) {
  OutputCountWithin(args[0], args[1], args.size() > 2 ? Milliseconds(args[2]) : options_.timeoutMs);
}

// The count must be met exactly. The wait ends the first time it is equal, so matching lines
// printed later go unnoticed, while a count already above the wanted one polls until the time-out
// and then fails.
void Robot::OutputCountWithin(const std::string& text, const std::string& count, DWORD timeoutMs) {
  if (!program_) throw CommandFailed("no program started");
  const long long wanted = Integer(count);
  Expect(timeoutMs, count + " lines with " + Quoted(text), [&](std::string* found) {
    const std::string output = program_->Output();
    const size_t lines = CountLinesContaining(output, text);
    *found = std::to_string(lines) + ":" + LastLines(output, 20);
    return static_cast<long long>(lines) == wanted;
  });
}

void Robot::WaitOutput(const Words& args) {
  if (!program_) throw CommandFailed("no program started");
  const DWORD timeout = args.size() > 1 ? Milliseconds(args[1]) : options_.timeoutMs;
  Expect(timeout, "a line with " + Quoted(args[0]), [&](std::string* found) {
    const std::string output = program_->Output();
    *found = LastLines(output, 20);
    return CountLinesContaining(output, args[0]) > 0;
  });
}

// Counts once, without waiting. A script can store the count before an action, add 1 with calc and
// give the sum to wait-output-count, which then waits for one new line.
void Robot::OutputCount(const Words& args) {
  if (!program_) throw CommandFailed("no program started");
  const size_t count = CountLinesContaining(program_->Output(), args[1]);
  SetVariable(args[0], std::to_string(count));
  log_ << "  " << args[0] << " = " << count << std::endl;
}

// ---- variables and pacing

void Robot::Set(const Words& args) { SetVariable(args[0], args[1]); }

// Variables in the expression have already been replaced by Run. The expression must arrive as a
// single word, since the command takes exactly two arguments.
void Robot::Calc(const Words& args) {
  long long value = 0;
  std::string error;
  if (!EvaluateInteger(args[1], &value, &error)) throw CommandFailed(error);
  SetVariable(args[0], std::to_string(value));
  log_ << "  " << args[0] << " = " << value << std::endl;
}

void Robot::ExpectEqual(const Words& args) {
  // Compared as text, not as numbers: "07" and "7" differ.
  if (args[0] != args[1]) throw CommandFailed("expected " + Quoted(args[1]) + ", found " + Quoted(args[0]));
}

void Robot::FileSize(const Words& args) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(args[1].c_str(), GetFileExInfoStandard, &data)) {
    throw CommandFailed("no file " + args[1]);
  }
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  SetVariable(args[0], std::to_string(size));
  log_ << "  " << args[0] << " = " << size << std::endl;
}

void Robot::FullPath(const Words& args) {
  char full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameA(args[1].c_str(), sizeof full, full, nullptr);
  // The call returns 0 on failure and the size it needs when the buffer is too small, so both
  // cases are caught here. The file itself need not exist.
  if (length == 0 || length >= sizeof full) throw CommandFailed("no full path for " + args[1]);
  SetVariable(args[0], full);
  log_ << "  " << args[0] << " = " << full << std::endl;
}

void Robot::Echo(const Words& args) {
  // With the space before each word, this one makes the two-space indent of the robot's other
  // messages. Words are joined by single spaces, whatever spacing the script had between them.
  log_ << " ";
  for (const std::string& word : args) log_ << " " << word;
  log_ << std::endl;
}

void Robot::SleepFor(const Words& args) { Sleep(Milliseconds(args[0])); }

// Holds for the rest of the script or until the next timeout command; waits that name their own
// time-out are not affected.
void Robot::SetTimeout(const Words& args) { options_.timeoutMs = Milliseconds(args[0]); }

// Sets both how long the output expect commands poll and the settle time wait-window passes on for
// a new window. With 0, those expect commands look just once.
void Robot::SetSettle(const Words& args) { options_.settleMs = Milliseconds(args[0]); }

}  // namespace robot
