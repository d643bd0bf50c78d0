// Running the test host for the shell tests.
#include "shell_test_support.h"

#include <windows.h>

#include <sstream>
#include <thread>

namespace shell_test {
namespace {

// An empty argument has to become "" or it would vanish from the command line. Quotes inside are
// escaped, so a"b is passed as "a\"b".
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Ends when ReadFile fails, which happens once no process holds the write end open any more.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() {
    // Both ends start out inheritable; the read end is then taken out, so the child receives just
    // the end it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    CreatePipe(&read, &write, &inherit, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
  void CloseWriteEnd() {
    CloseHandle(write);
    // Keeps the destructor from closing the handle a second time.
    write = nullptr;
  }
};

}  // namespace

std::string BinDir() {
  char path[MAX_PATH * 2];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string full(path, length);
  return full.substr(0, full.find_last_of("\\/"));
}

std::string BinPath(const std::string& name) { return BinDir() + "\\" + name; }

std::vector<std::string> HostRun::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

std::string HostRun::Output() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text + errors;
}

HostRun RunTestHost(const std::string& host, const std::vector<std::string>& arguments) {
  HostRun run;
  std::string commandLine = QuoteArgument(BinPath(host));
  for (const std::string& argument : arguments) commandLine += " " + QuoteArgument(argument);

  Pipe out, err;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a pointer to writable characters, hence the copy with its own terminator.
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(0);
  if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      BinDir().c_str(), &startup, &process)) {
    run.exitCode = ~0ul;
    run.errors = "CreateProcess failed: " + std::to_string(GetLastError());
    return run;
  }
  // The child has its own copies by now. As long as these stay open, ReadAll() would never see the
  // end of the output.
  out.CloseWriteEnd();
  err.CloseWriteEnd();
  std::string errors;
  // Both pipes are drained at once. Read one after the other, a child that fills the second pipe
  // would block in writing and never close the first.
  std::thread errorReader([&] { errors = ReadAll(err.read); });
  std::string output = ReadAll(out.read);
  errorReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    run.lines.push_back(line);
  }
  run.errors = errors;
  return run;
}

std::string Field(const std::string& line, const std::string& key) {
  // The leading space keeps a key from matching the tail of a longer one: "keys" is not found in
  // "subkeys=3". A key at the very start of the line has no such space and is checked separately.
  std::string marker = " " + key + "=";
  size_t at = line.find(marker);
  if (at == std::string::npos) {
    if (line.compare(0, key.size() + 1, key + "=") != 0) return "";
    at = 0;
  } else {
    at += 1;
  }
  at += key.size() + 1;
  if (at < line.size() && line[at] == '"') {
    // A backslash skips the character after it, so an escaped quote does not end the value. The
    // escapes stay in the result.
    size_t end = at + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    return line.substr(at + 1, end - at - 1);
  }
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace shell_test
