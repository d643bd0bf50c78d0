// The texts of the compression statistics that the dialog's pages show and
// `ombjpeg encode --report` prints: sizes in decimal thousands, the
// compression ratio and the download time at a modem speed. Each text is
// exactly what its field shows, leading and trailing blanks included.
#pragma once

#include <cstdint>
#include <string>

namespace omb_stats {

// The original image size field: "1,234 Mb ", "12,345 Kb ", "999 bytes ".
std::string OriginalSizeText(uint32_t bytes);
// The compressed size field: " 1,234 Mb ", " 12,345 Kb ", "999 bytes ".
std::string CompressedSizeText(uint32_t bytes);
// " %.2f" of original / compressed.
std::string RatioText(uint32_t originalBytes, uint32_t compressedBytes);
// The whole seconds that `bytes` take at `bitsPerSecond` (remainder dropped).
uint32_t DownloadSeconds(uint32_t bytes, uint32_t bitsPerSecond);
// " 2 hours 46 min", " 55 min 33 sec", "55 sec ", "<1 sec ".
std::string DownloadTimeText(uint32_t bytes, uint32_t bitsPerSecond);

}  // namespace omb_stats
