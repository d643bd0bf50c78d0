// Options and estimate calls of the format module, and its write run (not
// written yet: the write call acquires nothing and writes nothing).
#include "format/format_run.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "shell/globals.h"
#include "shell/host_api.h"

namespace format {
namespace {

// The host's file record holds the path's text from this offset.
constexpr size_t kFileSpecPathOffset = 11;
constexpr size_t kFileSpecPathBytes = 252;

host::FormatRecord& Record() {
  return *static_cast<host::FormatRecord*>(shell::globals->hostRecord);
}

int32_t ClampToInt32(int64_t value) {
  return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(value);
}

}  // namespace

void OptionsStart() {
  host::FormatRecord& record = Record();
  record.data = nullptr;
  char* path = shell::globals->outputPath;
  if (!record.fileSpec) {
    path[0] = 0;
    return;
  }
  std::memcpy(path, reinterpret_cast<const unsigned char*>(record.fileSpec) + kFileSpecPathOffset,
              kFileSpecPathBytes);
  path[kFileSpecPathBytes] = 0;
}

void EstimateStart() {
  host::FormatRecord& record = Record();
  record.data = nullptr;
  // 64 bits: the largest images the module accepts overflow 32.
  int64_t rowBytes = (static_cast<int64_t>(record.imageSize.width) * record.depth + 7) / 8;
  int64_t bytes = rowBytes * record.imageSize.height * record.planes;
  if (bytes < 0) bytes = 0;
  record.minDataBytes = ClampToInt32(bytes / 8);
  record.maxDataBytes = ClampToInt32(bytes);
}

void WriteStart() {}

}  // namespace format
