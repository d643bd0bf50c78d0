// Options and estimate calls of the format module, and its write run (not
// written yet: the write call acquires nothing and writes nothing).
#include "format/format_run.h"

#include <algorithm>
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
  // Negative fields count as 0. The products are held at a cap past which
  // both estimates are the largest 32-bit value anyway, so no record, however
  // absurd, overflows them (the largest images the module accepts already
  // pass 32 bits).
  constexpr int64_t kCap = 8 * int64_t{std::numeric_limits<int32_t>::max()} + 8;
  auto field = [](int64_t value) { return value < 0 ? int64_t{0} : value; };
  auto times = [](int64_t a, int64_t b) { return a != 0 && b > kCap / a ? kCap : a * b; };
  const int64_t rowBytes = (field(record.imageSize.width) * field(record.depth) + 7) / 8;
  const int64_t bytes =
      times(times(std::min(rowBytes, kCap), field(record.imageSize.height)), field(record.planes));
  record.minDataBytes = ClampToInt32(bytes / 8);
  record.maxDataBytes = ClampToInt32(bytes);
}

void WriteStart() {}

}  // namespace format
