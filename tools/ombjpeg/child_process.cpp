// Child processes: posix_spawn and waitpid natively, CreateProcess and
// WaitForMultipleObjects in the Windows build. A Windows child inherits
// only the two handles made for it: they are created, handed over and
// closed here before the next child is started.
#include "child_process.h"

#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// Starts programs with stdout and stderr directed into files and waits for whichever ends first,
// with one implementation for Windows and one for POSIX systems. StartChild returns an id, a
// process handle on Windows and a pid elsewhere, or -1 with a reason. The caller keeps the ids and
// passes those still running to WaitForChild, which reports one ended child per call. That call
// also releases the child, so its id must not be passed again.
extern char** environ;
#endif

namespace ombjpeg {

int ProcessorCount() {
  // The library may answer 0 when it cannot tell.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

#if defined(_WIN32)

std::string OwnExecutable(const char*) {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

bool ErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// WaitForMultipleObjects accepts no more handles than this in one call.
int MaxChildren() { return MAXIMUM_WAIT_OBJECTS; }

int64_t CurrentProcessId() { return GetCurrentProcessId(); }

namespace {

// A command-line argument quoted as the C runtime splits them.
std::string QuoteArgument(const std::string& a) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: n of them become 2n, plus one to escape the
    // quote itself. Before other characters they stay as they are.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

HANDLE OpenInheritable(const std::string& path) {
  // TRUE marks the handle inheritable; without it the child could not write to the file.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int64_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath, std::string* error) {
  std::string line = QuoteArgument(program);
  for (const std::string& a : arguments) line += " " + QuoteArgument(a);
  HANDLE out = OpenInheritable(outPath), err = OpenInheritable(errPath);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  // Fetched before the CloseHandle calls, which could change it.
  const DWORD reason = GetLastError();
  // A started child has its own copies. Left open here, these would be inherited by the next child
  // too.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!started) {
    *error = "cannot start " + program + " (error " + std::to_string(reason) + ")";
    return -1;
  }
  // Only the process handle is kept; it serves as the id until WaitForChild closes it.
  CloseHandle(process.hThread);
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(process.hProcess));
}

ChildExit WaitForChild(const std::vector<int64_t>& running) {
  ChildExit exit;
  if (running.empty() || running.size() > MAXIMUM_WAIT_OBJECTS) return exit;
  std::vector<HANDLE> handles;
  for (int64_t id : running) handles.push_back(reinterpret_cast<HANDLE>(static_cast<intptr_t>(id)));
  // FALSE returns as soon as any one has ended, with its position in the array as the result.
  const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  // A failed wait gives a value beyond the handles and lands here.
  if (which >= WAIT_OBJECT_0 + handles.size()) return exit;
  HANDLE process = handles[which - WAIT_OBJECT_0];
  DWORD code = 0;
  exit.id = running[which - WAIT_OBJECT_0];
  exit.status = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
  CloseHandle(process);
  return exit;
}

#else

std::string OwnExecutable(const char* argv0) {
  char path[PATH_MAX];
  // readlink does not terminate the text, so the length is needed. Where the link cannot be read,
  // argv0 serves instead.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv0);
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int MaxChildren() { return 256; }

int64_t CurrentProcessId() { return getpid(); }

int64_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath, std::string* error) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // These point into the caller's strings, which outlive the spawn call; the list must end with a
  // null pointer.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened in the child, so this process holds no descriptors to close.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself.
  if (failed) {
    *error = "cannot start " + program + ": " + std::strerror(failed);
    return -1;
  }
  return pid;
}

ChildExit WaitForChild(const std::vector<int64_t>& running) {
  ChildExit exit;
  if (running.empty()) return exit;
  int status = 0;
  pid_t pid;
  do {
    // Takes any child of this process, not just those in running, so it relies on StartChild being
    // the only source of children. An interrupted wait is repeated.
    pid = waitpid(-1, &status, 0);
  } while (pid < 0 && errno == EINTR);
  if (pid < 0) return exit;
  exit.id = pid;
  // A child killed by a signal has no exit status and is reported as -1.
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit;
}

#endif

}  // namespace ombjpeg
