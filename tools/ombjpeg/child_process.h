// Running ombjpeg itself as a child process, the batch's unit of work: one
// process per file keeps the files apart (the library's progress record is
// process-wide) and bounds memory by the number of children. The child's
// standard output and error go to files of the caller's naming, read once
// it has ended. The one place of the tool that starts processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombjpeg {

// This program's own executable, to start again.
std::string OwnExecutable(const char* argv0);

struct ChildExit {
  int64_t id = -1;  // as StartChild returned it; -1: no child was running
  int status = -1;  // the exit status; -1 when it did not exit normally
};

// Starts `program` with the arguments (argv[1] on), its output into the
// two files (created or truncated). -1 with *error set on failure.
int64_t StartChild(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& outPath, const std::string& errPath, std::string* error);
// The most children WaitForChild waits for at once.
int MaxChildren();
// Waits for any of the running children to end.
ChildExit WaitForChild(const std::vector<int64_t>& running);

// This process's id, for names of its own.
int64_t CurrentProcessId();
// The processors this process may use, at least 1.
int ProcessorCount();
// Whether standard error is a terminal (for the progress line).
bool ErrorIsTerminal();

}  // namespace ombjpeg
