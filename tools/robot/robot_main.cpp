// ombrobot: drives another program's windows from a script, as a person
// would, and checks what they show. Exit code 0 when the whole script ran,
// 1 when a command failed (the report names the line), 2 for a bad call.
#include <fstream>
#include <iostream>
#include <string>

#include "robot.h"

namespace {

// Turns the command line into a RobotOptions and the name of a script, then hands both to one
// Robot whose result becomes the exit code. Arguments are read once from left to right, and a bad
// one returns 2 before any Robot exists. SCRIPT_DIR is settled only after that loop, because it
// depends on the script's path and on what --define has already set.
const char kUsage[] =
    "usage: ombrobot [options] SCRIPT|-\n"
    "  runs the commands of SCRIPT (or of standard input for -), one a line\n"
    "options:\n"
    "  --output FILE        where the started program's standard output goes\n"
    "                       (default: a temporary file, deleted at the end)\n"
    "  --define NAME=VALUE  a variable for ${NAME} in the script (repeatable)\n"
    "  --timeout MS         default time-out of the wait commands (10000)\n"
    "  --settle MS          how long expect commands wait for their condition (2000)\n"
    "commands:\n";

// The limit of seven digits (at most 9999999, under three hours) keeps stoul within range, so it
// cannot throw here. A sign or blank is refused, and *value then keeps its default.
bool ParseMilliseconds(const std::string& text, DWORD* value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = static_cast<DWORD>(std::stoul(text));
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  robot::RobotOptions options;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails this test and ends in the branch for unexpected
    // arguments.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      robot::Robot::PrintCommands(std::cout);
      return 0;
    } else if (arg == "--output" && hasValue) {
      options.outputPath = argv[++i];
    } else if (arg == "--define" && hasValue) {
      const std::string definition = argv[++i];
      // The first = splits, so A=b=c sets A to b=c, and A= sets an empty value.
      const size_t equals = definition.find('=');
      if (equals == std::string::npos || equals == 0) {
        std::cerr << "ombrobot: --define NAME=VALUE, not " << definition << "\n";
        return 2;
      }
      options.variables[definition.substr(0, equals)] = definition.substr(equals + 1);
    } else if ((arg == "--timeout" || arg == "--settle") && hasValue) {
      DWORD* target = arg == "--timeout" ? &options.timeoutMs : &options.settleMs;
      if (!ParseMilliseconds(argv[++i], target)) {
        std::cerr << "ombrobot: " << arg << " takes milliseconds\n";
        return 2;
      }
    } else if (script.empty() && (arg == "-" || arg[0] != '-')) {
      script = arg;
    } else {
      std::cerr << "ombrobot: unexpected argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (script.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // A SCRIPT_DIR from --define wins. For standard input the path is "-", which has no slash, so
  // the folder becomes ".".
  if (!options.variables.count("SCRIPT_DIR")) options.variables["SCRIPT_DIR"] = FolderOf(script);
  std::ifstream in;
  if (script != "-") {
    in.open(script);
    if (!in) {
      std::cerr << "ombrobot: cannot read " << script << "\n";
      return 2;
    }
  }
  try {
    robot::Robot robot(options, std::cout);
    return script == "-" ? robot.Run(std::cin, "stdin") : robot.Run(in, script);
  } catch (const std::exception& failure) {
    // The robot's own fault, not the script's: still a failed run (the
    // started program is ended by the robot's destructor).
    std::cout << "ombrobot: " << failure.what() << std::endl;
    return 1;
  }
}
