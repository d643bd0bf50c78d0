// The peer of the benchmarks: libjpeg-turbo, through its public API, set up
// to do the same work as our encoder (4:2:0, optimised Huffman tables, our
// quantization tables).
#pragma once

#include <cstdint>
#include <vector>

namespace omb_bench {

struct QuantTables {
  uint16_t zigzag[2][64];  // as carried by our DQT segments
  int count = 0;           // 1 for gray, 2 for colour
};

// Reads the DQT segments of a JPEG file of ours.
QuantTables ReadQuantTables(const std::vector<uint8_t>& jpeg);

// Compresses a packed bottom-up DIB's rows (BGR or gray) into memory.
std::vector<uint8_t> PeerCompress(const uint8_t* bottomUpRows, int width, int height, int stride,
                                  bool gray, const QuantTables& tables, bool progressive);

// Decompresses into a bottom-up buffer of the same layout.
void PeerDecompress(const std::vector<uint8_t>& jpeg, uint8_t* bottomUpRows, int stride, bool gray);

}  // namespace omb_bench
