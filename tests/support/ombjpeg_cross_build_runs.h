// Runs of ombjpeg whose output both builds must give byte for byte: the
// encoder is portable, so the target-size search, the file it writes and
// the report's texts and figures are the same natively and under Wine.
// The native build's test (tests/library/encoder_cli_cross_build_test.cpp)
// and the Windows build's (tests/windows/ombjpeg_program_test.cpp) both
// check each run against what is written here, taken from a native run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/crafted_image_files.h"
#include "support/test_images.h"

namespace omb_test {

// The input: the test pattern, 160 x 120, as an 8-bit PPM, or its green
// samples as a PGM.
inline std::vector<uint8_t> CrossBuildInput(bool gray) {
  constexpr int kWidth = 160, kHeight = 120;
  const std::string head = std::string(gray ? "P5" : "P6") + "\n160 120\n255\n";
  std::vector<uint8_t> file(head.begin(), head.end());
  const std::vector<uint8_t> rgb = PatternRgb(kWidth, kHeight);
  for (size_t i = 0; i < rgb.size(); ++i)
    if (!gray || i % 3 == 1) file.push_back(rgb[i]);
  return file;
}

struct CrossBuildRun {
  const char* name;
  bool gray;
  std::vector<std::string> options;
  const char* standardOutput;
  uint32_t jpegBytes;
  uint32_t jpegCrc;  // CRC-32 of the file
};

inline uint32_t FileCrc(const std::vector<uint8_t>& bytes) { return PngCrc(bytes.data(), bytes.size()) ^ 0xFFFFFFFFu; }

inline std::vector<CrossBuildRun> CrossBuildRuns() {
  return {
      {"target size", false, {"--target-size", "6000"},
       "target 6000 bytes: lum 14 chrom 14, 5892 bytes (10 trial encodes)\n", 5892, 0x67ff0af3},
      {"target size, progressive, chrominance coarser", false,
       {"--target-size", "4K", "--lum", "20", "--chrom", "60", "--progressive"},
       "target 4000 bytes: lum 23 chrom 63, 3852 bytes (10 trial encodes)\n", 3852, 0x65930db9},
      {"target size, gray", true, {"--target-size", "3000"},
       "target 3000 bytes: lum 24 chrom 24, 2869 bytes (10 trial encodes)\n", 2869, 0xffb2b752},
      {"report", false, {"--quality", "40", "--report", "--modem", "14400"},
       "Original image size: 57,600 Kb \nCompressed image size:  2,527 Kb \nCompression ratio:  22.79\n"
       "Download time (14400 bps): 1 sec \nPSNR Y: 36.03 dB\nPSNR RGB: 31.54 dB\nSSIM Y: 0.8489\n",
       2527, 0xfab02735},
      {"report, gray, sharpened", true, {"--quality", "70", "--sharpen", "50", "--report"},
       "Original image size: 19,200 Kb \nCompressed image size: 882 bytes \nCompression ratio:  21.77\n"
       "Download time (33600 bps): <1 sec \nPSNR Y: 35.38 dB\nPSNR RGB: 35.38 dB\nSSIM Y: 0.8525\n",
       882, 0xdaac9098},
  };
}

}  // namespace omb_test
