// Running the ombjpeg program from a native test: exit code and captured
// output of one run, and small file helpers around it. OMBJPEG_PATH is set
// by the test target.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_images.h"

namespace omb_test {

struct CliResult {
  int exit_code;
  std::string out, err;
};

inline std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The number after `key` in `text`, e.g. "lum " in "lum 37 chrom 40"; a
// test failure and -1 when the key is missing.
inline double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << key << "' in " << text;
    return -1;
  }
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

inline CliResult RunOmbjpeg(const std::string& arguments) {
  // ctest runs the cases of a file side by side: each gets its own capture files.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string out = OutputPath(test + ".out"), err = OutputPath(test + ".err");
  const std::string command = std::string("'") + OMBJPEG_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  return CliResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

}  // namespace omb_test
