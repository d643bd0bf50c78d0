// What a batch encodes: the files and folders given expanded into one item
// per file, each with the output it gets under the output folder, before
// anything is encoded. Folders give their image files (by extension),
// sorted by name; with `recursive` their subfolders' files too, the tree
// mirrored under the output folder, without it only their own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombjpeg {

struct BatchItem {
  enum State { kEncode, kSkipExisting, kRefused };
  std::string input, output;
  State state = kEncode;
  std::string reason;       // kRefused: why
  uint64_t inputBytes = 0;
};

struct BatchPlanOptions {
  std::string outputDir;
  bool recursive = false;
  bool overwrite = false;
  std::string suffix = ".jpg";  // replaces the input's extension
};

// The items in the order given (a folder's files in name order). An input
// that does not exist, or an output another item of the batch already
// gets, becomes a refused item with its reason; an output that exists is
// skipped unless `overwrite`.
std::vector<BatchItem> PlanBatch(const std::vector<std::string>& inputs, const BatchPlanOptions& options);

// Whether the name ends in one of the extensions of the formats read.
bool HasImageExtension(const std::string& name);

}  // namespace ombjpeg
