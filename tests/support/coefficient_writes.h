// Writes whose quantized coefficients the test gives block by block instead
// of pixels, through the encoder's internals: for tests linked with the
// library's static internals only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "encoder/nim_internal.h"
#include "ombjplug/ombjplug.h"
#include "support/encode_helpers.h"
#include "support/test_images.h"

namespace omb_test {

// Writes a gray image whose quantized coefficients are given block by block
// (zigzag order, blocks in raster order), at quality 1 (divisor 8), and
// returns the file.
inline std::vector<uint8_t> EncodeCoefficients(int blocksWide, int blocksHigh, bool progressive, int lumQuality,
                                               const std::function<void(int block, int16_t* zigzag)>& fill) {
  using N = TNimInternals;
  PackedDib dib = PackedDib::Gray(8 * blocksWide, 8 * blocksHigh, [](int, int) { return uint8_t{128}; });
  auto* stream = new TMemoryStream();
  TNim nim(dib.bmi(), nullptr, stream, nullptr);
  ProgressData.progressCallback = nullptr;
  N::Start(nim, 1, 1, progressive);
  // Quantizer tables of quality 1, scan script of lumQuality.
  N::InitProgrScript(nim, lumQuality);
  for (int b = 0; b < blocksWide * blocksHigh; ++b) {
    int16_t* block = N::coef_buffer(nim) + 64 * b;
    std::fill(block, block + 64, int16_t{0});
    fill(b, block);
    for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(block[k] * 8);  // undone by the quantizer
  }
  N::Finish(nim, nullptr);
  return StreamBytes(*stream);
}

}  // namespace omb_test
