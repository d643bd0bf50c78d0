// A program the robot starts and drives: its process, the file that
// receives its standard output, and its end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace robot {

// Quotes one argument by the rules that CommandLineToArgvW and the C
// runtime's parser undo.
std::string QuoteArgument(const std::string& argument);

class TargetProcess {
 public:
  TargetProcess() = default;
  ~TargetProcess();
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  // Starts program with arguments; its standard output goes to outputPath
  // (created anew), standard error stays the robot's. False with a reason.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& outputPath, std::string* error);

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return id_; }
  HANDLE Handle() const { return process_; }
  const std::string& OutputPath() const { return outputPath_; }
  bool Running() const;

  // True once the process has ended within timeoutMs; *code is its exit code.
  bool WaitForExit(DWORD timeoutMs, DWORD* code);

  // Everything the program has written to its standard output so far.
  std::string Output() const;

  // Ends a program that still runs (after a failure).
  void Terminate();

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  std::string outputPath_;
};

}  // namespace robot
