// Expanding a batch's inputs with std::filesystem, and the output names.
#include "batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace ombjpeg {
namespace {

// Works out which file becomes which output before any encoding. PlanBatch goes through the inputs
// in order, lets AddFolder turn a folder into Found entries, and joins output folder, mirrored
// subfolder, stem and suffix into each output path. The map of names taken lasts over all inputs,
// so the first file to claim an output keeps it and later ones are refused.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Two names are one output when they are spelt alike, ignoring case in
// the Windows build, whose file names do.
std::string OutputKey(const fs::path& path) {
  // Normalising is purely textual: out/./a.jpg and out/a.jpg become one key, but links are not
  // followed.
  const std::string text = path.lexically_normal().generic_string();
#if defined(_WIN32)
  return Lower(text);
#else
  return text;
#endif
}

struct Found {
  fs::path input;
  fs::path relativeDir;  // under the output folder
};

void AddFolder(const fs::path& folder, bool recursive, std::vector<Found>* found) {
  std::vector<Found> files;
  std::error_code ec;
  auto add = [&](const fs::directory_entry& entry) {
    std::error_code typeError;
    // For in/a/x.png under the folder in, the relative folder is a; for a file directly in it, a
    // dot, which lexically_normal later removes.
    if (entry.is_regular_file(typeError) && HasImageExtension(entry.path().filename().string()))
      files.push_back({entry.path(), entry.path().parent_path().lexically_relative(folder)});
  };
  if (recursive) {
    // The error_code forms do not throw for file system errors; a failed step ends the walk with
    // the files found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) add(*it);
  } else {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) add(*it);
  }
  // Directory iteration has no set order. Sorting also settles which of two clashing files gets
  // the output.
  std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.input < b.input; });
  found->insert(found->end(), files.begin(), files.end());
}

}  // namespace

bool HasImageExtension(const std::string& name) {
  static const char* const kExtensions[] = {".ppm", ".pgm", ".pnm", ".bmp", ".png",
                                            ".tif", ".tiff", ".jpg", ".jpeg", ".jpe"};
  const std::string extension = Lower(fs::path(name).extension().string());
  for (const char* e : kExtensions)
    if (extension == e) return true;
  return false;
}

std::vector<BatchItem> PlanBatch(const std::vector<std::string>& inputs, const BatchPlanOptions& options) {
  std::vector<BatchItem> items;
  std::map<std::string, std::string> taken;  // output key -> the input that has it
  for (const std::string& given : inputs) {
    std::vector<Found> found;
    std::error_code ec;
    const fs::file_status status = fs::status(given, ec);
    if (fs::is_directory(status)) {
      AddFolder(given, options.recursive, &found);
    } else if (fs::exists(status)) {
      // A file given by name is taken whatever its extension.
      found.push_back({given, fs::path()});
    } else {
      BatchItem item;
      item.input = given;
      item.state = BatchItem::kRefused;
      item.reason = "no such file or folder";
      items.push_back(item);
      continue;
    }
    for (const Found& f : found) {
      BatchItem item;
      item.input = f.input.string();
      // stem drops only the last extension: a.b.png becomes a.b.jpg.
      const fs::path output =
          (fs::path(options.outputDir) / f.relativeDir / (f.input.stem().string() + options.suffix)).lexically_normal();
      item.output = output.string();
      std::error_code sizeError;
      const uintmax_t size = fs::file_size(f.input, sizeError);
      item.inputBytes = sizeError ? 0 : static_cast<uint64_t>(size);
      // emplace leaves an existing entry alone, so at->second is the first claimant. Given a.bmp
      // and a.png in one folder, the second is refused, even if the first is only skipped.
      const auto [at, inserted] = taken.emplace(OutputKey(output), item.input);
      std::error_code existsError;
      if (!inserted) {
        item.state = BatchItem::kRefused;
        item.reason = "its output " + item.output + " is already that of " + at->second;
      } else if (!options.overwrite && fs::exists(output, existsError)) {
        item.state = BatchItem::kSkipExisting;
      }
      items.push_back(item);
    }
  }
  return items;
}

}  // namespace ombjpeg
