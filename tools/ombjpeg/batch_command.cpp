// ombjpeg encode|thumbnail IN... --output-dir DIR: the batch driver. The
// plan says what each file becomes; every file is then one child process of
// `ombjpeg encode IN OUT` (or thumbnail) with the batch's options, so a
// batch's files are exactly the single-file ones, side by side, with no
// more images in memory than there are jobs. A failed file is listed at the end
// with the child's one line and makes the exit status 1; the rest go on.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "batch_plan.h"
#include "child_process.h"
#include "commands.h"
#include "encode_report.h"
#include "encode_options.h"

namespace fs = std::filesystem;

namespace ombjpeg {
namespace {

// Runs a batch as a pool of child processes driven from one thread. RunBatch parses the command
// line into BatchOptions, has PlanBatch make the items, then alternates between filling free job
// slots through StartChild and blocking in WaitForChild until a child ends. A child's stdout and
// stderr go to scratch files named after its item's index and are read back after its exit, so the
// output of parallel children does not mix. The counters and the progress line change between
// waits; skipped items, the list of failures and the summary follow once nothing is running.
struct BatchOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> encodeOptions;  // handed to every child
  BatchPlanOptions plan;
  // Stays 0 unless --jobs sets it; ParseBatchArguments then puts in the processor count, capped at
  // MaxChildren().
  int jobs = 0;
  bool quiet = false, json = false;
  std::string expansion = "_thumbnail";  // thumbnail batches: added to the file name
};

// Splits the arguments into the batch's own, those handed on to the children as text, and inputs.
// The encoder's options are parsed here to find out how many arguments each one takes, so that a
// value is not mistaken for an input file.
bool ParseBatchArguments(const BatchCommand& command, int argc, char** argv, BatchOptions* options) {
  const std::string name = std::string("ombjpeg ") + command.name;
  const char* commandName = name.c_str();  // as the subcommands name themselves in messages
  JpegOptionParser jpegOptions(commandName);
  // Receives the parsed values, which are then dropped: the children parse the same text again.
  JpegOptions unused;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The encoder's options, with however many values each takes.
    const int first = i;
    const JpegOptionParser::Result parsed = jpegOptions.Parse(argc, argv, &i, &unused);
    if (parsed == JpegOptionParser::kBad) return false;
    if (parsed == JpegOptionParser::kTaken) {
      // Parse has moved i to the last argument it took, so the range runs from first through i. An
      // option at 3 with one value leaves i at 4, and two strings are copied.
      options->encodeOptions.insert(options->encodeOptions.end(), argv + first, argv + i + 1);
      continue;
    }
    // Checked for these options together, so that the ++i in their branches stays inside argv.
    if ((arg == "--output-dir" || arg == "--jobs" || (command.thumbnail && arg == "--expansion")) && i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n", commandName, arg.c_str());
      return false;
    }
    if (arg == "--output-dir") {
      options->plan.outputDir = argv[++i];
    } else if (arg == "--jobs") {
      const char* text = argv[++i];
      // The upper limit matters to WaitForChild, which on Windows cannot wait for more handles
      // than MaxChildren().
      if (!ParseNumber(text, 1, MaxChildren(), &options->jobs)) {
        std::fprintf(stderr, "%s: --jobs expects a number from 1 to %d, not '%s'\n", commandName, MaxChildren(), text);
        return false;
      }
    } else if (command.thumbnail && arg == "--expansion") {
      options->expansion = argv[++i];
    } else if (arg == "--recursive") {
      options->plan.recursive = true;
    } else if (arg == "--overwrite") {
      options->plan.overwrite = true;
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else if (arg == "--report=json") {
      options->json = true;
    } else if (arg == "--report" || arg == "--report=text" || arg == "--preview" || arg == "--progress") {
      std::fprintf(stderr, "%s: %s is for one file; a batch takes --report=json\n", commandName, arg.c_str());
      return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Other options are passed on unjudged until command.check sees them at the end. A lone "-"
      // is too short to match and counts as an input.
      options->encodeOptions.push_back(arg);
      if (command.takesValue(arg) && i + 1 < argc) options->encodeOptions.push_back(argv[++i]);
    } else {
      options->inputs.push_back(arg);
    }
  }
  if (options->inputs.empty()) {
    std::fprintf(stderr, "%s: expected IN... before --output-dir DIR\n", commandName);
    return false;
  }
  if (options->plan.outputDir.empty()) {
    std::fprintf(stderr, "%s: --output-dir needs a folder\n", commandName);
    return false;
  }
  if (options->jobs == 0) options->jobs = std::min(ProcessorCount(), MaxChildren());
  // Takes the place of the input's extension: with the default expansion a.png gives
  // a_thumbnail.jpg, and in an encode batch a.jpg.
  options->plan.suffix = (command.thumbnail ? options->expansion : std::string()) + ".jpg";
  return command.check(options->encodeOptions);
}

// A child's output, its lines ending in '\n' only (a Windows child's
// text streams end them in "\r\n").
std::string ReadChildOutput(const std::string& path) {
  // A file that cannot be opened gives an empty text, which RunBatch treats like a child that
  // printed nothing.
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;)
      for (size_t i = 0; i < got; ++i)
        if (block[i] != '\r') text += block[i];
    std::fclose(f);
  }
  return text;
}

// The number after "key": in a JSON object of the child's, 0 without one.
double JsonNumber(const std::string& object, const char* key) {
  // Matches only the spelling with one space after the colon, as in "width": 640.
  const size_t at = object.find(std::string("\"") + key + "\": ");
  // The 4 covers two quotes, the colon and the space: in {"width": 640} the match is at 1, so the
  // number starts at 1 + 5 + 4 = 10.
  return at == std::string::npos ? 0 : std::strtod(object.c_str() + at + std::strlen(key) + 4, nullptr);
}

// Without a newline find gives npos, and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string Duration(double seconds) {
  // Rounds to whole seconds: 89.6 becomes 90 and prints as 1:30. Minutes are not folded into
  // hours, so an hour prints as 60:00.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// The progress line on a terminal: redrawn in place, cleared at the end.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  void Draw(size_t done, size_t total, double megapixels, uint64_t bytesDone, uint64_t bytesTotal,
            double seconds) {
    if (!shown_) return;
    const double rate = seconds > 0 ? megapixels / seconds : 0;
    std::string eta = "--:--";
    // The estimate goes by input bytes, not by files: 25 of 100 MB done after 10 s leaves 10 * 75
    // / 25 = 30 s. Until some bytes are done it stays at dashes.
    if (bytesDone > 0 && bytesTotal >= bytesDone)
      eta = Duration(seconds * static_cast<double>(bytesTotal - bytesDone) / static_cast<double>(bytesDone));
    char text[160];
    const int length = std::snprintf(text, sizeof text, "%zu/%zu files, %.1f MP/s, ETA %s", done, total, rate,
                                     eta.c_str());
    // The carriage return goes back to the line's start, and spaces cover what a longer earlier
    // line left: after one of 40 characters, one of 37 is padded with 3.
    std::fprintf(stderr, "\r%s%*s", text, width_ > length ? width_ - length : 0, "");
    if (length > width_) width_ = length;
    std::fflush(stderr);
  }
  void Clear() {
    // width_ is still 0 if nothing was drawn, and then there is nothing to wipe.
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
  }

 private:
  bool shown_;
  int width_ = 0;
};

// A started child, kept in a map under the id StartChild gave: the index of its item in the plan
// and the files that take its stdout and stderr.
struct Running {
  size_t item;
  std::string outPath, errPath;
};

}  // namespace

// The option decides wherever it stands among the arguments, but must be spelt exactly so, with
// its folder as a separate argument.
bool IsBatch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--output-dir") return true;
  return false;
}

int RunBatch(const BatchCommand& command, int argc, char** argv) {
  BatchOptions options;
  if (!ParseBatchArguments(command, argc, argv, &options)) return kExitUsage;
  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  fs::create_directories(options.plan.outputDir, ec);
  // Tests the outcome rather than the return value of create_directories, which is false for a
  // folder that was already there.
  if (!fs::is_directory(options.plan.outputDir)) {
    std::fprintf(stderr, "%s: the output folder cannot be created: %s\n", options.plan.outputDir.c_str(),
                 ec.message().c_str());
    return kExitFailure;
  }
  std::vector<BatchItem> items = PlanBatch(options.inputs, options.plan);
  const std::string program = OwnExecutable("ombjpeg");
  // The process id keeps batches that run at the same time out of each other's scratch files.
  const fs::path scratch = fs::temp_directory_path(ec) / ("ombjpeg-batch-" + std::to_string(CurrentProcessId()));
  fs::create_directories(scratch, ec);

  std::vector<std::string> failures;  // "IN: reason"
  // Notes a failure for the list at the end and, with --report=json, prints its object at once. It
  // leaves done alone, because items the plan refused were never part of total.
  auto fail = [&](BatchItem& item, const std::string& line) {
    item.state = BatchItem::kRefused;
    failures.push_back(line);
    if (options.json)
      std::printf("{\"input\": %s, \"output\": %s, \"status\": \"failed\", \"error\": %s}\n",
                  JsonString(item.input).c_str(), JsonString(item.output).c_str(), JsonString(line).c_str());
  };
  size_t total = 0, done = 0;
  uint64_t bytesTotal = 0, bytesDone = 0, bytesIn = 0, bytesOut = 0;
  // Only items to be encoded enter the totals, so skipped and refused ones do not distort the
  // progress line.
  for (BatchItem& item : items) {
    if (item.state == BatchItem::kRefused) {
      fail(item, item.input + ": " + item.reason);
    } else if (item.state == BatchItem::kEncode) {
      ++total;
      bytesTotal += item.inputBytes;
    }
  }

  ProgressLine progress(!options.quiet && !options.json && ErrorIsTerminal());
  double megapixels = 0;
  size_t encoded = 0, next = 0;
  std::map<int64_t, Running> running;
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  progress.Draw(0, total, 0, 0, bytesTotal, 0);
  for (;;) {
    // Starts children until the job slots are full or the items run out. An item that is not to be
    // encoded is passed over without using a slot.
    while (running.size() < static_cast<size_t>(options.jobs) && next < items.size()) {
      BatchItem& item = items[next];
      const size_t index = next++;
      if (item.state != BatchItem::kEncode) continue;
      // With --recursive the output can lie in a mirrored subfolder that does not exist yet.
      fs::create_directories(fs::path(item.output).parent_path(), ec);
      Running child{index, (scratch / (std::to_string(index) + ".out")).string(),
                    (scratch / (std::to_string(index) + ".err")).string()};
      std::vector<std::string> arguments = {command.name, item.input, item.output};
      arguments.insert(arguments.end(), options.encodeOptions.begin(), options.encodeOptions.end());
      // The jobs already fill the cores: each child encodes on one thread
      // unless the user chose a count.
      if (std::find(options.encodeOptions.begin(), options.encodeOptions.end(), "--threads") ==
          options.encodeOptions.end()) {
        arguments.push_back("--threads");
        arguments.push_back("1");
      }
      // Encodes report their statistics into the JSON objects; thumbnails, and
      // encodes otherwise, only the sizes the progress line needs.
      arguments.push_back(options.json && !command.thumbnail ? "--report=json" : "--report=brief");
      std::string error;
      const int64_t id = StartChild(program, arguments, child.outPath, child.errPath, &error);
      // No slot is taken, but the item was counted in total and so has to count as done.
      if (id < 0) {
        fail(item, item.input + ": " + error);
        ++done;
        continue;
      }
      running.emplace(id, child);
    }
    // There is at least one job, so the loop above leaves nothing running only when no items are
    // left.
    if (running.empty()) break;
    std::vector<int64_t> ids;
    for (const auto& r : running) ids.push_back(r.first);
    const ChildExit exit = WaitForChild(ids);
    const auto found = running.find(exit.id);
    if (found == running.end()) break;  // cannot happen: every child is ours
    const Running child = found->second;
    // Frees the slot, which the next turn fills again.
    running.erase(found);
    BatchItem& item = items[child.item];
    // Read only now that the child has ended and its output is complete.
    const std::string out = ReadChildOutput(child.outPath), err = ReadChildOutput(child.errPath);
    fs::remove(child.outPath, ec);
    fs::remove(child.errPath, ec);
    ++done;
    bytesDone += item.inputBytes;
    if (exit.status == 0) {
      // The child's JSON object starts at the last line that opens with a brace; + 1 steps over
      // the newline before it. If no such line follows a newline, the whole output is taken.
      const std::string object = out.substr(out.rfind("\n{") == std::string::npos ? 0 : out.rfind("\n{") + 1);
      // A 4000 x 3000 image adds 12 megapixels; a missing number counts as 0.
      megapixels += JsonNumber(object, "width") * JsonNumber(object, "height") / 1e6;
      ++encoded;
      bytesIn += item.inputBytes;
      std::error_code sizeError;
      const uintmax_t written = fs::file_size(item.output, sizeError);
      bytesOut += sizeError ? 0 : static_cast<uint64_t>(written);
      if (!err.empty()) {  // notes, such as metadata left out
        // Wiped first so that the notes do not run into the progress line, which is drawn again
        // below.
        progress.Clear();
        std::fputs(err.c_str(), stderr);
      }
      // Skips the child's opening brace, so its fields continue the object begun here: {"width":
      // 8} ends up as "status": "encoded", "width": 8}.
      if (options.json && object.size() > 1)
        std::printf("{\"input\": %s, \"output\": %s, \"status\": \"encoded\", %s", JsonString(item.input).c_str(),
                    JsonString(item.output).c_str(), object.c_str() + 1);
    } else {
      // A child that ended without a message is reported by its status instead.
      const std::string line = FirstLine(err);
      fail(item, line.empty() ? item.input + ": ended with status " + std::to_string(exit.status) : line);
    }
    progress.Draw(done, total, megapixels, bytesDone, bytesTotal, seconds());
  }
  progress.Clear();
  // fs::remove deletes a folder only when it is empty, hence the removal of each child's files
  // above.
  fs::remove(scratch, ec);

  size_t skipped = 0;
  for (const BatchItem& item : items) {
    if (item.state != BatchItem::kSkipExisting) continue;
    ++skipped;
    if (options.json)
      std::printf("{\"input\": %s, \"output\": %s, \"status\": \"skipped\", \"reason\": \"the output exists\"}\n",
                  JsonString(item.input).c_str(), JsonString(item.output).c_str());
    else if (!options.quiet)
      std::printf("skipped %s: %s exists (--overwrite replaces it)\n", item.input.c_str(), item.output.c_str());
  }
  for (const std::string& line : failures) std::fprintf(stderr, "failed: %s\n", line.c_str());
  // Input bytes per output byte over the encoded files, so 10 MB made into 2 MB is 5.00; 0 when
  // nothing was written.
  const double ratio = bytesOut > 0 ? static_cast<double>(bytesIn) / static_cast<double>(bytesOut) : 0;
  if (options.json) {
    std::printf("{\"summary\": true, \"files\": %zu, \"encoded\": %zu, \"skipped\": %zu, \"failed\": %zu, "
                "\"bytes_in\": %llu, \"bytes_out\": %llu, \"ratio\": %.2f, \"seconds\": %.2f}\n",
                items.size(), encoded, skipped, failures.size(), static_cast<unsigned long long>(bytesIn),
                static_cast<unsigned long long>(bytesOut), ratio, seconds());
  } else if (!options.quiet) {
    std::printf("%zu files: %zu encoded, %zu skipped, %zu failed; %llu bytes in, %llu bytes out, ratio %.2f; "
                "%.1f s\n",
                items.size(), encoded, skipped, failures.size(), static_cast<unsigned long long>(bytesIn),
                static_cast<unsigned long long>(bytesOut), ratio, seconds());
  }
  // Skipped files do not count as failures.
  return failures.empty() ? kExitOk : kExitFailure;
}

}  // namespace ombjpeg
