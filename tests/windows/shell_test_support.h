// Helpers for the tests of the plug-in shell: where the built modules and
// test hosts are, and running a test host as a separate process with its
// output captured line by line.
#pragma once

#include <string>
#include <vector>

namespace shell_test {

// The folder of the running test program, where the build puts the modules
// and the test hosts too.
std::string BinDir();
std::string BinPath(const std::string& name);

struct HostRun {
  unsigned long exitCode = 0;
  std::vector<std::string> lines;
  std::string errors;  // standard error

  // Every line that starts with prefix.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
  // The whole output, for failure messages.
  std::string Output() const;
};

// Runs BinPath(host) with the arguments and waits for it to end.
HostRun RunTestHost(const std::string& host, const std::vector<std::string>& arguments);

// The value of key=value in a line of the test host ("" when absent).
std::string Field(const std::string& line, const std::string& key);

}  // namespace shell_test
