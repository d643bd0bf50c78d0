// Huffman tables from symbol statistics (T.81 Annex K.2, lengths limited to
// 16 bits by K.3) and the code assignment of T.81 Annex C. Used by the
// sequential coder for its two tables pairs and by the progressive coder for
// each scan.
#include <cstring>
#include <limits>

#include "ombjplug/errors.h"
#include "ombjplug/nim.h"

void TNim::jpeg_gen_optimal_table(HUFF_TBL& tbl, int32_t* freq) {
  constexpr int kMaxCodeLength = 32;
  int32_t bitcount[kMaxCodeLength + 1] = {};
  int32_t codesize[257] = {};
  int32_t others[257];
  for (int32_t& o : others) o = -1;

  // The pseudo-symbol 256 reserves one code point, so that no real code is
  // made of 1-bits only.
  freq[256] = 1;

  // The symbols whose count is not zero, in increasing order: a symbol
  // leaves when its count joins another's.
  int live[257];
  int liveCount = 0;
  for (int i = 0; i <= 256; ++i)
    if (freq[i]) live[liveCount++] = i;

  for (;;) {
    // The two smallest counts, in one pass: c1 the last of the smallest, c2
    // the last of the smallest among the others (ties go to the later
    // symbol). No count can reach the start value, whatever the image size.
    int p1 = -1, p2 = -1;
    int32_t v1 = std::numeric_limits<int32_t>::max();
    int32_t v2 = v1;
    for (int j = 0; j < liveCount; ++j) {
      const int32_t f = freq[live[j]];
      if (f <= v1) {
        v2 = v1;
        p2 = p1;
        v1 = f;
        p1 = j;
      } else if (f <= v2) {
        v2 = f;
        p2 = j;
      }
    }
    if (p2 < 0) break;
    int c1 = live[p1];
    int c2 = live[p2];
    std::memmove(live + p2, live + p2 + 1, static_cast<size_t>(liveCount - p2 - 1) * sizeof live[0]);
    --liveCount;

    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codesize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codesize[c1];
    }
    others[c1] = c2;
    ++codesize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codesize[c2];
    }
  }

  for (int i = 0; i <= 256; ++i) {
    if (codesize[i]) {
      if (codesize[i] > kMaxCodeLength) throw static_cast<int>(ombj::kErrHuffmanTooLong);
      ++bitcount[codesize[i]];
    }
  }

  // T.81 Figure K.3: move pairs of the longest codes up until none is longer
  // than 16 bits.
  for (int i = kMaxCodeLength; i > 16; --i) {
    while (bitcount[i] > 0) {
      int j = i - 2;
      while (bitcount[j] == 0) --j;
      bitcount[i] -= 2;
      bitcount[i - 1] += 1;
      bitcount[j + 1] += 2;
      bitcount[j] -= 1;
    }
  }
  // Give back the code point of the pseudo-symbol (one of the longest
  // codes); alone, it has none.
  int i = 16;
  while (i > 0 && bitcount[i] == 0) --i;
  if (i > 0) bitcount[i] -= 1;

  for (int k = 0; k <= 16; ++k) tbl.bits[k] = static_cast<uint8_t>(bitcount[k]);
  // T.81 Figure K.4: symbols by the lengths found before the limiting.
  int p = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length)
    for (int symbol = 0; symbol <= 255; ++symbol)
      if (codesize[symbol] == length) tbl.huffval[p++] = static_cast<uint8_t>(symbol);
}

void TNim::fix_huff_tbl(HUFF_TBL& tbl) {
  uint8_t huffsize[257];
  uint16_t huffcode[257];
  int p = 0;
  for (int length = 1; length <= 16; ++length)
    for (int n = 0; n < tbl.bits[length]; ++n) huffsize[p++] = static_cast<uint8_t>(length);
  huffsize[p] = 0;
  const int codes = p;

  uint32_t code = 0;
  int size = huffsize[0];
  p = 0;
  while (huffsize[p]) {
    while (huffsize[p] == size) huffcode[p++] = static_cast<uint16_t>(code++);
    code <<= 1;
    ++size;
  }

  std::memset(tbl.ehufsi, 0, sizeof tbl.ehufsi);
  for (p = 0; p < codes; ++p) {
    tbl.ehufco[tbl.huffval[p]] = huffcode[p];
    tbl.ehufsi[tbl.huffval[p]] = static_cast<int8_t>(huffsize[p]);
  }
}
