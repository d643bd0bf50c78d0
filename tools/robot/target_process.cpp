// Starting the target program with its output redirected to a file.
#include "target_process.h"

namespace robot {

// Starts a program with its standard output sent to a file, then follows it through its process
// handle. Start quotes the words into one command line, creates the file, and keeps the handle and
// path only on success. The waiting and ending methods use that handle, while Output reads the
// file again by its path, so it works during the run and after it.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  // Backslashes are held back until the next character shows whether they need doubling: they do
  // only before a quote, so a\b c keeps its single one.
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  quoted += '"';
  return quoted;
}

TargetProcess::~TargetProcess() {
  // Must come before CloseHandle, since ending the program needs the open handle.
  Terminate();
  if (process_) CloseHandle(process_);
}

bool TargetProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& outputPath, std::string* error) {
  // TRUE makes the file handle inheritable; the child gets it because CreateProcessA is also told
  // to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    *error = "cannot create the output file " + outputPath;
    return false;
  }
  std::string commandLine = QuoteArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a non-const, null-terminated buffer.
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  const BOOL started =
      CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  // Read before CloseHandle, which could replace the error code.
  const DWORD startError = GetLastError();
  // The child holds its own inherited handle, so this one is closed whether or not the start
  // worked.
  CloseHandle(output);
  if (!started) {
    *error = "cannot start " + commandLine + " (error " + std::to_string(startError) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  outputPath_ = outputPath;
  return true;
}

// A wait of zero only polls the handle; before a successful Start the answer is false.
bool TargetProcess::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

bool TargetProcess::WaitForExit(DWORD timeoutMs, DWORD* code) {
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(process_, code) != FALSE;
}

std::string TargetProcess::Output() const {
  std::string text;
  if (outputPath_.empty()) return text;
  // Sharing for writing is required, because the running program may still have the file open for
  // output.
  HANDLE file = CreateFileA(outputPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

void TargetProcess::Terminate() {
  if (Running()) {
    TerminateProcess(process_, 255);
    // TerminateProcess returns before the process is gone, so this waits up to five seconds for
    // its end.
    WaitForSingleObject(process_, 5000);
  }
}

}  // namespace robot
