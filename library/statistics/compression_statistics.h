// The texts of the compression statistics that the dialog's pages show and
// `ombjpeg encode --report` prints: sizes in decimal thousands, the
// compression ratio and the download time at a modem speed. Each text is
// exactly what its field shows, leading and trailing blanks included.
// Portable: tested natively.
#pragma once

#include <cstdint>
#include <string>

namespace omb_stats {

// Bytes of an image without row padding: bits per pixel x width x height / 8.
uint64_t UnpaddedImageBytes(int bitCount, int32_t width, int32_t height);

// A byte count in decimal millions or thousands with three further digits,
// the last group dropped: 1234567 -> "1,234 Mb ", 12345 -> "12,345 Kb ",
// 999 -> "999 bytes ". The compressed form starts with a blank too (except
// for plain bytes).
std::string OriginalSizeText(uint64_t bytes);
std::string CompressedSizeText(uint64_t bytes);

// " %.2f" of original / compressed; " 0.00" when nothing was compressed.
std::string RatioText(uint64_t originalBytes, uint64_t compressedBytes);

// The whole seconds that `bytes` take at `bitsPerSecond` (remainder
// dropped); 0 when the speed is not positive.
uint64_t DownloadSeconds(uint64_t bytes, int32_t bitsPerSecond);

// Those seconds as " 2 hours 46 min", " 55 min 33 sec", "55 sec ",
// "<1 sec ". Empty when the speed is not positive (a speed that only a
// damaged stored setting can give).
std::string DownloadTimeText(uint64_t bytes, int32_t bitsPerSecond);

// "Download time (33600 bps):"
std::string DownloadLabelText(int32_t bitsPerSecond);

}  // namespace omb_stats
