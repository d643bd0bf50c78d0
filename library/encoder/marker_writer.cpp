// The marker segments around the entropy-coded data (T.81 Annex B): SOI,
// the JFIF APP0, DQT and SOF before the image data, and for a sequential
// file its DHT segments and SOS. The progressive coder writes its own scan
// headers with WriteDHT.
#include "ombjplug/nim.h"

namespace {

constexpr int kSOI = 0xD8;
constexpr int kAPP0 = 0xE0;
constexpr int kDQT = 0xDB;
constexpr int kSOF0 = 0xC0;  // baseline sequential
constexpr int kSOF2 = 0xC2;  // progressive, Huffman
constexpr int kDHT = 0xC4;
constexpr int kSOS = 0xDA;

}  // namespace

void TNim::WriteMarkerWord(int value) {
  PUTC(value >> 8);
  PUTC(value);
}

void TNim::WriteJPEGHeader() {
  ioSeek(0, 0);
  PUTC(0xFF);
  PUTC(kSOI);

  // JFIF 1.01, dots per inch with both densities 0, no thumbnail.
  static const unsigned char kJfif[] = {0xFF, kAPP0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                        0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (unsigned char c : kJfif) PUTC(c);

  const int tables = is_gray ? 1 : 2;
  for (int t = 0; t < tables; ++t) {
    PUTC(0xFF);
    PUTC(kDQT);
    WriteMarkerWord(0x43);
    PUTC(t);  // 8-bit precision, table t
    for (int k = 0; k < 64; ++k) PUTC(quant_tbl[t][k]);
  }

  PUTC(0xFF);
  PUTC(progressive_mode ? kSOF2 : kSOF0);
  WriteMarkerWord(is_gray ? 11 : 17);
  PUTC(8);
  WriteMarkerWord(image_height);
  WriteMarkerWord(image_width);
  if (is_gray) {
    PUTC(1);
    PUTC(1);
    PUTC(0x11);
    PUTC(0);
  } else {
    // Y sampled 2 x 2 with table 0; Cb and Cr 1 x 1 with table 1.
    static const unsigned char kComponents[] = {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    PUTC(3);
    for (unsigned char c : kComponents) PUTC(c);
  }
}

void TNim::WriteDHT(const HUFF_TBL& tbl, int classAndId) {
  int codes = 0;
  for (int k = 1; k <= 16; ++k) codes += tbl.bits[k];
  PUTC(0xFF);
  PUTC(kDHT);
  WriteMarkerWord(19 + codes);
  PUTC(classAndId);
  for (int k = 1; k <= 16; ++k) PUTC(tbl.bits[k]);
  for (int p = 0; p < codes; ++p) PUTC(tbl.huffval[p]);
}

void TNim::WriteScanHeader() {
  WriteDHT(dc_huff_tbl[0], 0x00);
  WriteDHT(ac_huff_tbl[0], 0x10);
  if (!is_gray) {
    WriteDHT(dc_huff_tbl[1], 0x01);
    WriteDHT(ac_huff_tbl[1], 0x11);
  }
  const int components = is_gray ? 1 : 3;
  PUTC(0xFF);
  PUTC(kSOS);
  WriteMarkerWord(2 * components + 6);
  PUTC(components);
  PUTC(1);
  PUTC(0x00);
  if (!is_gray) {
    PUTC(2);
    PUTC(0x11);
    PUTC(3);
    PUTC(0x11);
  }
  PUTC(0);   // Ss
  PUTC(63);  // Se
  PUTC(0);   // Ah, Al
  flush_bytes();
}
