// The subcommands of ombjpeg. Each receives its own arguments (argv[0] is
// the subcommand's name), reports failures as one line on stderr and
// returns the process exit status: 0 success, 1 failure, 2 bad usage.
#pragma once

#include <string>
#include <vector>

namespace ombjpeg {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* usage;  // the arguments after the name
  int (*run)(int argc, char** argv);
};

int RunEncodeCommand(int argc, char** argv);
// ombjpeg encode IN... --output-dir DIR: each file by a child process of
// `ombjpeg encode IN OUT` with the same encode options.
int RunBatchEncode(int argc, char** argv);
// Whether an option of ombjpeg encode's own (not one of the encoder's,
// which JpegOptionParser takes) is followed by a value.
bool EncodeOptionTakesValue(const std::string& arg);
// Whether ombjpeg encode accepts these options (printing why not).
bool CheckEncodeOptions(const std::vector<std::string>& options);
int RunThumbnailCommand(int argc, char** argv);

}  // namespace ombjpeg
