// The subcommands of ombjpeg. Each receives its own arguments (argv[0] is
// the subcommand's name), reports failures as one line on stderr and
// returns the process exit status: 0 success, 1 failure, 2 bad usage.
#pragma once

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
int RunThumbnailCommand(int argc, char** argv);

}  // namespace ombjpeg
