// Formatting of the compression statistics.
#include "compression_statistics.h"

#include <cstdio>

namespace omb_stats {
namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  // snprintf cuts a longer text at 63 characters and still ends it with a NUL.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Digits are dropped, not rounded: 1999999 gives "1,999 Mb ". The .3 precision keeps leading
// zeros, so 12005 gives "12,005 Kb " and not "12,5 Kb ".
std::string SizeText(uint64_t bytes, bool compressed) {
  const auto millions = static_cast<unsigned>(bytes / 1000000);
  const auto thousands = static_cast<unsigned>(bytes % 1000000 / 1000);
  const auto units = static_cast<unsigned>(bytes % 1000);
  if (millions > 0) return Format(compressed ? " %u,%.3u Mb " : "%u,%.3u Mb ", millions, thousands);
  if (thousands > 0) return Format(compressed ? " %u,%.3u Kb " : "%u,%.3u Kb ", thousands, units);
  return Format("%u bytes ", units);
}

}  // namespace

uint64_t UnpaddedImageBytes(int bitCount, int32_t width, int32_t height) {
  if (bitCount <= 0 || width <= 0 || height <= 0) return 0;
  // The shift applies to the whole product, so bits are summed over the image before the division:
  // 1 bit x 10 x 3 is 30 bits, or 3 bytes.
  return static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(width) *
             static_cast<uint64_t>(height) >> 3;
}

std::string OriginalSizeText(uint64_t bytes) { return SizeText(bytes, false); }

std::string CompressedSizeText(uint64_t bytes) { return SizeText(bytes, true); }

std::string RatioText(uint64_t originalBytes, uint64_t compressedBytes) {
  if (compressedBytes == 0) return " 0.00";
  return Format(" %.2f", static_cast<double>(originalBytes) / static_cast<double>(compressedBytes));
}

uint64_t DownloadSeconds(uint64_t bytes, int32_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return 0;
  return bytes * 8 / static_cast<uint64_t>(bitsPerSecond);
}

std::string DownloadTimeText(uint64_t bytes, int32_t bitsPerSecond) {
  // This test cannot be left to DownloadSeconds: its 0 for a bad speed would come out as "<1 sec
  // ".
  if (bitsPerSecond <= 0) return std::string();
  const uint64_t seconds = DownloadSeconds(bytes, bitsPerSecond);
  const auto hours = static_cast<unsigned>(seconds / 3600);
  const auto minutes = static_cast<unsigned>(seconds % 3600 / 60);
  const auto rest = static_cast<unsigned>(seconds % 60);
  // Only the two largest units are shown. 42000000 bytes at 33600 bps take 10000 seconds, which is
  // 2 hours 46 min with 40 seconds dropped.
  if (hours > 0) return Format(" %u hours %u min", hours, minutes);
  if (minutes > 0) return Format(" %u min %u sec", minutes, rest);
  if (rest > 0) return Format("%u sec ", rest);
  return "<1 sec ";
}

// The speed is printed as it is, even when it is zero or negative and DownloadTimeText returns an
// empty text.
std::string DownloadLabelText(int32_t bitsPerSecond) {
  return "Download time (" + std::to_string(bitsPerSecond) + " bps):";
}

}  // namespace omb_stats
