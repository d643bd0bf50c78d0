// Formatting of the compression statistics.
#include "compression_statistics.h"

#include <cstdio>

namespace omb_stats {
namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string SizeText(uint32_t n, bool compressedField) {
  const unsigned m = n / 1000000, k = (n % 1000000) / 1000, b = n % 1000;
  if (m > 0) return Format(compressedField ? " %u,%.3u Mb " : "%u,%.3u Mb ", m, k);
  if (k > 0) return Format(compressedField ? " %u,%.3u Kb " : "%u,%.3u Kb ", k, b);
  return Format("%u bytes ", b);
}

}  // namespace

std::string OriginalSizeText(uint32_t bytes) { return SizeText(bytes, false); }
std::string CompressedSizeText(uint32_t bytes) { return SizeText(bytes, true); }

std::string RatioText(uint32_t originalBytes, uint32_t compressedBytes) {
  return Format(" %.2f", static_cast<double>(originalBytes) / static_cast<double>(compressedBytes));
}

uint32_t DownloadSeconds(uint32_t bytes, uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return 0;
  return static_cast<uint32_t>(uint64_t{bytes} * 8 / bitsPerSecond);
}

std::string DownloadTimeText(uint32_t bytes, uint32_t bitsPerSecond) {
  const unsigned t = DownloadSeconds(bytes, bitsPerSecond);
  const unsigned h = t / 3600, mi = (t % 3600) / 60, s = t % 60;
  if (h > 0) return Format(" %u hours %u min", h, mi);
  if (mi > 0) return Format(" %u min %u sec", mi, s);
  if (s > 0) return Format("%u sec ", s);
  return "<1 sec ";
}

}  // namespace omb_stats
