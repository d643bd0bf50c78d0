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

// Whether a subcommand's parser accepts the options with an input and a
// JPEG output, printing the problem when not: a batch's options checked
// before any file is started.
template <class Options>
bool CheckOptions(const char* name, const std::vector<std::string>& options,
                  bool (*parse)(int argc, char** argv, Options* parsed)) {
  std::vector<std::string> words = {name};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"in", "out.jpg"});
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  Options parsed;
  return parse(static_cast<int>(argv.size()), argv.data(), &parsed);
}
int RunThumbnailCommand(int argc, char** argv);

}  // namespace ombjpeg
