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
// What the batch driver needs of a subcommand it runs over many files.
struct BatchCommand {
  const char* name;  // "encode"
  // Whether an option of the subcommand's own (not one of the encoder's,
  // which JpegOptionParser takes) is followed by a value.
  bool (*takesValue)(const std::string& arg);
  // Whether the subcommand accepts these options (printing why not).
  bool (*check)(const std::vector<std::string>& options);
  bool thumbnail;  // outputs are named with the thumbnail expansion
};

// ombjpeg SUBCOMMAND IN... --output-dir DIR: each file by a child process
// of `ombjpeg SUBCOMMAND IN OUT` with the same options.
int RunBatch(const BatchCommand& command, int argc, char** argv);
// Whether the arguments ask for a batch (--output-dir).
bool IsBatch(int argc, char** argv);
int RunThumbnailCommand(int argc, char** argv);

}  // namespace ombjpeg
