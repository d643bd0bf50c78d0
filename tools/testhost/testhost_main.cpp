// ombtesthost: loads a plug-in module, offers it a document and calls its
// entry point the way a host application does, printing every call's
// result and every callback on standard output.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "about_robot.h"
#include "descriptor_store.h"
#include "host_session.h"
#include "window_robot.h"

namespace {

// Goes to standard error whenever Parse returns false, so standard output holds only the run's
// log. The defaults quoted here are plain text; the values in force are the initializers in
// HostOptions, such as rowPadding = 3, so a changed default has to be edited in both places.
const char kUsage[] =
    "usage: ombtesthost MODULE [options]\n"
    "  --image FILE          document (24/8-bit BMP, binary PPM/PGM, others through WIC);\n"
    "                        default: a 6 x 5 pattern. Given more than once: a batch, one\n"
    "                        run of the module per image with the same options\n"
    "  --generated WxH       a generated document of that size (no pixels kept; for\n"
    "                        images too large to hold twice)\n"
    "  --mode rgb|gray|indexed|N   image mode (default: the file's own)\n"
    "  --title TEXT          document title, property 'titl' (default: the file's name)\n"
    "  --filename TEXT       document file name of the export record (default: the image path;\n"
    "                        \"\" for a document without a name)\n"
    "  --output FILE         format kind: the file the host creates for the module\n"
    "  --play 0|1|2          playInfo: 0 no dialog, 1 show the dialog (default), 2 silent\n"
    "  --replay FILE         play this recorded descriptor\n"
    "  --output-folder DIR   with --replay: the recorded 'Fpin' becomes DIR\\, so every\n"
    "                        document is written there under its own name\n"
    "  --record FILE         save the descriptor the module records\n"
    "  --no-descriptors      offer no descriptor suites\n"
    "  --descriptor-version N  version of the descriptor parameters (default 0)\n"
    "  --read-procs N        procedures in the read descriptor suite (default 18)\n"
    "  --write-procs N       procedures in the write descriptor suite (default 16)\n"
    "  --handle-procs N      procedures in the handle suite (default 6; 4: no lock and\n"
    "                        unlock; 0: no handle suite)\n"
    "  --no-properties       offer no property suite\n"
    "  --close-result N      what closing a read descriptor returns (default 0)\n"
    "  --advance-error N     what advanceState returns (default 0)\n"
    "  --row-padding N       bytes after each delivered row (default 3)\n"
    "  --initial-result N    the result value passed into each call (default 0)\n"
    "  --no-window           no host window (platformData carries none)\n"
    "  --globals             print the module's globals after each call\n"
    "  --answer              a robot answers the run's windows and prints what they showed:\n"
    "                        message boxes (default button), the save dialog, the\n"
    "                        compression dialog (see the next three options)\n"
    "  --save-as FILE        the robot types FILE into the save dialog and saves\n"
    "                        (without it the robot cancels the save dialog)\n"
    "  --dialog ok|cancel    the robot's answer to the compression dialog (default cancel)\n"
    "  --disk-full-after N   the library's file writes fail after N more bytes\n"
    "  --fail-allocation-after N  the library's allocation after N successful ones fails\n"
    "  --robot click|close   a robot ends the about box by a click or by closing it\n"
    "  --screenshot FILE     the robot first saves the painted box as a BMP file\n"
    "  --call LIST           selectors to call, e.g. 0 or 4,1,2,3\n"
    "                        (default: the selector sequence of the module's kind)\n"
    "Exit status: 0 when every call returned 0, 1 when one did not, 2 on other errors.\n";

// Accepts two decimal numbers around one x or X, each from 1 to 65535, and leaves both outputs
// untouched on failure. For "640x480" the separator is at index 3, the first strtol must stop
// exactly there, and the second must reach the end of the string.
bool ParseSize(const std::string& text, int* width, int* height) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  char* end = nullptr;
  long w = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + x) return false;
  long h = std::strtol(text.c_str() + x + 1, &end, 10);
  // A missing number on either side parses as 0, so the lower bound also rejects "x480" and
  // "640x".
  if (*end || w < 1 || h < 1 || w > 65535 || h > 65535) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// The whole string has to be a number. Base 0 lets strtol choose the radix from the prefix: "16"
// and "0x10" both give 16, while "010" gives 8. *value is written even when the result is false.
bool ParseNumber(const std::string& text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text.c_str(), &end, 0);
  return !text.empty() && *end == 0;
}

// Splits at commas and appends in order, so "4,1,2,3" gives the calls 4, 1, 2, 3 and a repeated
// --call extends the list. An empty item between commas fails in ParseNumber.
bool ParseSelectors(const std::string& list, std::vector<int16_t>* selectors) {
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    long value = 0;
    if (!ParseNumber(item, &value)) return false;
    selectors->push_back(static_cast<int16_t>(value));
  }
  // An empty list is refused here, because an empty selector vector makes RunOnce use the kind's
  // own sequence.
  return !selectors->empty();
}

bool ParseMode(const std::string& text, int16_t* mode) {
  if (text == "rgb") {
    *mode = host::kModeRGBColor;
  } else if (text == "gray") {
    *mode = host::kModeGrayScale;
  } else if (text == "indexed") {
    *mode = host::kModeIndexedColor;
  } else {
    // Other text is taken as a raw mode number, so modes without a name here can still be offered
    // to a module.
    long value = 0;
    if (!ParseNumber(text, &value)) return false;
    *mode = static_cast<int16_t>(value);
  }
  return true;
}

// The parsed command line, shared by every run of a batch. Run copies the options for each image
// and sets imagePath there, so this struct stays unchanged after Parse.
struct CommandLine {
  std::string modulePath;
  testhost::HostOptions options;
  std::vector<std::string> images;
  std::string replayPath;
  std::string outputFolder;
  // Creates the WindowRobot in RunOnce. Without it the settings in answers, filled by --save-as
  // and --dialog, are never used.
  bool answer = false;
  testhost::WindowRobotOptions answers;
  std::string recordPath;
  // Creates the AboutRobot in RunOnce; robotAction and screenshotPath matter only when this is
  // set.
  bool robot = false;
  testhost::RobotAction robotAction = testhost::RobotAction::kClick;
  std::string screenshotPath;
  std::vector<int16_t> selectors;  // empty: the kind's sequence
};

// Reads the arguments from left to right and stops at the first bad one. On false, *error holds
// the reason, or is empty when help was asked for; the command may then be partly filled and must
// not be run.
bool Parse(int argc, char** argv, CommandLine* command, std::string* error) {
  testhost::HostOptions& options = command->options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop doesn't see
    // it as an option. The value may itself begin with a dash, which negative numbers such as
    // --close-result -1 rely on.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    // Generic so that one lambda serves fields of different widths: the cast takes its type from
    // the pointer, for example int16_t for playInfo and int64_t for diskFullAfter.
    auto number = [&](auto* out) {
      std::string text;
      long parsed = 0;
      if (!value(&text)) return false;
      if (!ParseNumber(text, &parsed)) {
        *error = arg + ": not a number: " + text;
        return false;
      }
      *out = static_cast<std::remove_pointer_t<decltype(out)>>(parsed);
      return true;
    };
    std::string text;
    bool ok = true;
    if (arg == "--image") {
      ok = value(&text);
      command->images.push_back(text);
    } else if (arg == "--generated") {
      ok = value(&text) && ParseSize(text, &options.generatedWidth, &options.generatedHeight);
      // Keeps the "needs a value" message if value() has already set one; only a malformed size
      // gets this text.
      if (!ok && error->empty()) *error = "--generated: WxH";
    } else if (arg == "--output-folder") {
      ok = value(&command->outputFolder);
    } else if (arg == "--answer") {
      command->answer = true;
    } else if (arg == "--save-as") {
      ok = value(&command->answers.saveAs);
    } else if (arg == "--dialog") {
      ok = value(&text);
      // When the value is missing, text is still empty and takes the error branch, so this message
      // replaces the one from value().
      if (text == "ok" || text == "cancel") {
        command->answers.acceptDialog = text == "ok";
      } else {
        *error = "--dialog: ok or cancel";
        ok = false;
      }
    } else if (arg == "--disk-full-after") {
      ok = number(&options.diskFullAfter);
    } else if (arg == "--fail-allocation-after") {
      ok = number(&options.failAllocationAfter);
    } else if (arg == "--mode") {
      ok = value(&text) && ParseMode(text, &options.mode);
      if (!ok && error->empty()) *error = "--mode: rgb, gray, indexed or a number";
    } else if (arg == "--title") {
      ok = value(&options.title);
    } else if (arg == "--filename") {
      ok = value(&options.documentName);
      // Records that the option was present, since an empty name is a valid choice: it means a
      // document without a name, not the default image path.
      options.documentNameGiven = true;
    } else if (arg == "--output") {
      ok = value(&options.outputPath);
    } else if (arg == "--play") {
      ok = number(&options.playInfo);
    } else if (arg == "--replay") {
      ok = value(&command->replayPath);
    } else if (arg == "--record") {
      ok = value(&command->recordPath);
    } else if (arg == "--no-descriptors") {
      options.descriptorSuites = false;
    } else if (arg == "--descriptor-version") {
      ok = number(&options.descriptorVersion);
    } else if (arg == "--read-procs") {
      ok = number(&options.readProcCount);
    } else if (arg == "--write-procs") {
      ok = number(&options.writeProcCount);
    } else if (arg == "--handle-procs") {
      ok = number(&options.handleProcCount);
    } else if (arg == "--no-properties") {
      options.propertySuite = false;
    } else if (arg == "--close-result") {
      ok = number(&options.readCloseResult);
    } else if (arg == "--advance-error") {
      ok = number(&options.advanceError);
    } else if (arg == "--row-padding") {
      ok = number(&options.rowPadding);
    } else if (arg == "--initial-result") {
      ok = number(&options.initialResult);
    } else if (arg == "--no-window") {
      options.hostWindow = false;
    } else if (arg == "--globals") {
      options.printGlobals = true;
    } else if (arg == "--robot") {
      ok = value(&text);
      command->robot = true;
      if (text == "close") {
        command->robotAction = testhost::RobotAction::kClose;
      } else if (text != "click") {
        *error = "--robot: click or close";
        ok = false;
      }
    } else if (arg == "--screenshot") {
      ok = value(&command->screenshotPath);
    } else if (arg == "--call") {
      ok = value(&text) && ParseSelectors(text, &command->selectors);
      if (!ok && error->empty()) *error = "--call: a comma-separated list of numbers";
    } else if (arg == "--help" || arg == "-h") {
      *error = "";
      return false;
    } else if (!arg.empty() && arg[0] != '-' && command->modulePath.empty()) {
      command->modulePath = arg;
    } else {
      *error = "unknown option " + arg;
      ok = false;
    }
    if (!ok) return false;
  }
  if (command->modulePath.empty()) {
    *error = "no module given";
    return false;
  }
  return true;
}

// Loads the recorded descriptor and, with an output folder, redirects its 'Fpin' text. Run calls
// it once before any module is loaded, so a bad replay file ends the program with status 2 before
// the first run.
bool ReadReplay(const CommandLine& command, testhost::DescriptorItems* items) {
  std::ifstream in(command.replayPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  // A file that can't be opened leaves the stream failed and the text empty. An existing empty
  // file leaves the stream good, because the buffer iterators don't touch its state, and goes on
  // to DescriptorFromText.
  if (!in && text.empty()) {
    std::cerr << "ombtesthost: cannot read " << command.replayPath << std::endl;
    return false;
  }
  if (!testhost::DescriptorFromText(text, items, &error)) {
    std::cerr << "ombtesthost: " << command.replayPath << ": " << error << std::endl;
    return false;
  }
  if (!command.outputFolder.empty()) {
    // A folder ends with a separator, so the module adds each document's name.
    std::string folder = command.outputFolder;
    // "out" becomes "out\", while "out\" and "out/" stay as they are. The enclosing test
    // guarantees a non-empty string, which back() requires.
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const host::FourCharCode path = host::FourCC("Fpin");
    // The text is the folder's bytes without a terminating zero.
    auto item = testhost::DescriptorItem::MakeText(path, std::vector<uint8_t>(folder.begin(), folder.end()));
    bool replaced = false;
    for (auto& existing : *items) {
      if (existing.key == path) {
        existing = item;
        replaced = true;
      }
    }
    // A recording without this key gets the item at the front, so the folder applies either way.
    if (!replaced) items->insert(items->begin(), item);
  }
  return true;
}

// One run of the module on one document: 0 when every call returned 0, 1
// when one did not, 2 on other errors.
int RunOnce(const CommandLine& command, const testhost::HostOptions& options,
            const testhost::DescriptorItems* replay) {
  std::ostream& log = std::cout;
  // The session is a local, so it is destroyed before the next image's run constructs its own; the
  // callbacks depend on there being one active session. Declared before the robots, it also
  // outlives them.
  testhost::HostSession session(options, log);
  std::string error;
  if (!session.LoadDocument(&error) || !session.LoadModule(command.modulePath, &error)) {
    std::cerr << "ombtesthost: " << error << std::endl;
    return 2;
  }
  // Has to come before the first call, since the descriptor is played on the calls that follow.
  if (replay) session.SetReplay(*replay);

  // Both robots are created before the module is called, and get the id of this thread, the one
  // the calls are made on.
  std::unique_ptr<testhost::AboutRobot> robot;
  if (command.robot) {
    robot = std::make_unique<testhost::AboutRobot>(command.robotAction, GetCurrentThreadId(),
                                                   session.hostWindow(), command.screenshotPath);
  }
  std::unique_ptr<testhost::WindowRobot> answers;
  if (command.answer) {
    answers = std::make_unique<testhost::WindowRobot>(command.answers, GetCurrentThreadId());
  }

  bool allZero = true;
  if (command.selectors.empty()) {
    allZero = session.RunSequence() == 0;
  } else {
    // Unlike RunSequence, this goes on after a failure. Call stands on the left of && so that it
    // isn't short-circuited: results 0, -1, 0 make all three calls and leave allZero false.
    for (int16_t selector : command.selectors) allZero = (session.Call(selector) == 0) && allZero;
  }

  // The robots are finished once the calls are over, so their output comes before the session's
  // summary in the log.
  if (robot) testhost::AboutRobot::Print(robot->Finish(), command.robotAction, log);
  if (answers) answers->Finish(log);
  // A recording that can't be saved gives status 2 whatever the calls returned, and the summary
  // isn't printed.
  if (!command.recordPath.empty() && !session.SaveRecording(command.recordPath, &error)) {
    std::cerr << "ombtesthost: " << error << std::endl;
    return 2;
  }
  session.PrintSummary();
  return allZero ? 0 : 1;
}

// With at most one image there is a single run and no "batch" line in the log; with none,
// imagePath stays empty and the options decide the document.
int Run(const CommandLine& command) {
  testhost::DescriptorItems replay;
  if (!command.replayPath.empty() && !ReadReplay(command, &replay)) return 2;
  // Null means that nothing is replayed, which differs from replaying a descriptor with no items.
  const testhost::DescriptorItems* played = command.replayPath.empty() ? nullptr : &replay;
  if (command.images.size() <= 1) {
    testhost::HostOptions options = command.options;
    if (!command.images.empty()) options.imagePath = command.images[0];
    return RunOnce(command, options, played);
  }
  int status = 0;
  for (const std::string& image : command.images) {
    testhost::HostOptions options = command.options;
    options.imagePath = image;
    std::cout << "batch image=\"" << image << "\"" << std::endl;
    // A failed run doesn't stop the batch, and the worst status is kept: runs returning 0, 2 and 1
    // give 2. An exception does end it, since it is caught only in main.
    status = std::max(status, RunOnce(command, options, played));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command;
  std::string error;
  if (!Parse(argc, argv, &command, &error)) {
    // The error is empty only for --help and -h, which print the usage text alone.
    if (!error.empty()) std::cerr << "ombtesthost: " << error << "\n";
    std::cerr << kUsage;
    return 2;
  }
  try {
    return Run(command);
  } catch (const std::exception& failure) {
    std::cerr << "ombtesthost: " << failure.what() << std::endl;
    return 2;
  }
}
