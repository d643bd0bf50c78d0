// The baseline sequential coder: one interleaved scan with optimal Huffman
// tables (T.81 F.1.2). WriteSeqJPEG quantizes and DC-differences every block
// in place while counting symbols, builds the tables, writes the scan header
// and codes the stored blocks in a second pass; the preview reconstruction
// reads the blocks as this pass leaves them.
//
// Both passes find the nonzero coefficients of a block from one bit mask and
// jump from one to the next, so zero runs cost nothing but their symbols.
#include <cstring>

#include "encoder/entropy_common.h"
#include "ombjplug/nim.h"
#include "progress/progress.h"

namespace {

using ombj::AdditionalBits;
using ombj::LowBits;
using ombj::MagnitudeCategory;
using ombj::SymbolCodes;

constexpr int kEob = 0x00;
constexpr int kZrl = 0xF0;
constexpr uint64_t kAcPositions = ~uint64_t{1};

// dcDiff stands for element 0, so that the caller may store it after the
// block has been read (a narrow store under a wide load would stall).
void CountBlock(const int16_t* block, int32_t dcDiff, int32_t* dc, int32_t* ac) {
  ++dc[MagnitudeCategory(dcDiff)];
  uint64_t nonzero = ombj::NonzeroMask(block) & kAcPositions;
  int last = 0;
  while (nonzero) {
    const int k = ombj::LowestBit(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      ++ac[kZrl];
      run -= 16;
    }
    ++ac[(run << 4) + MagnitudeCategory(block[k])];
  }
  if (last != 63) ++ac[kEob];
}

// Each symbol goes out together with its additional bits: at most 16 + 15
// bits in one Put.
template <class Writer>
inline void EncodeBlock(Writer& out, const int16_t* block, const SymbolCodes& dc, const SymbolCodes& ac) {
  const int32_t diff = block[0];
  const int dcSize = MagnitudeCategory(diff);
  out.Put((dc.code[dcSize] << dcSize) | LowBits(AdditionalBits(diff), dcSize), dc.size[dcSize] + dcSize);

  uint64_t nonzero = ombj::NonzeroMask(block) & kAcPositions;
  int last = 0;
  while (nonzero) {
    const int k = ombj::LowestBit(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      out.Put(ac.code[kZrl], ac.size[kZrl]);
      run -= 16;
    }
    const int32_t v = block[k];
    const int size = MagnitudeCategory(v);
    const int symbol = (run << 4) + size;
    out.Put((ac.code[symbol] << size) | LowBits(AdditionalBits(v), size), ac.size[symbol] + size);
  }
  if (last != 63) out.Put(ac.code[kEob], ac.size[kEob]);
}

}  // namespace

void TNim::WriteSeqJPEG(int startPercent, int endPercent) {
  std::memset(dc_count, 0, sizeof dc_count);
  std::memset(ac_count, 0, sizeof ac_count);
  const int span = endPercent - startPercent;
  const int64_t total = static_cast<int64_t>(padded_width) * padded_height;
  const int blocksPerMcu = is_gray ? 1 : 6;

  // Statistics pass: quantize, replace DC by its difference to the previous
  // block of the same component, count the symbols.
  {
    ResetBlockCursors();
    int16_t lastDc[3] = {0, 0, 0};
    ombj::ProgressPacer pacer(span / 2, total, mcu_y_step);
    for (int64_t done = 0; done < total; done += mcu_y_step) {
      pacer.Tick();
      for (int b = 0; b < blocksPerMcu; ++b) {
        const int component = b < 4 ? 0 : b - 3;
        const int tbl = component == 0 ? 0 : 1;
        int16_t* block = block_ptr[b];
        QuntizeDCTBlock(block, quant_tbl[tbl]);
        const int16_t dc = block[0];
        const int16_t diff = static_cast<int16_t>(dc - lastDc[component]);
        lastDc[component] = dc;
        CountBlock(block, diff, dc_count[tbl], ac_count[tbl]);
        block[0] = diff;
        block_ptr[b] += b < 4 ? mcu_y_step : mcu_c_step;
      }
    }
  }

  const int tables = is_gray ? 1 : 2;
  for (int t = 0; t < tables; ++t) {
    jpeg_gen_optimal_table(dc_huff_tbl[t], dc_count[t]);
    jpeg_gen_optimal_table(ac_huff_tbl[t], ac_count[t]);
  }
  WriteScanHeader();
  SymbolCodes dcCodes[2], acCodes[2];
  for (int t = 0; t < tables; ++t) {
    fix_huff_tbl(dc_huff_tbl[t]);
    fix_huff_tbl(ac_huff_tbl[t]);
    ombj::MakeSymbolCodes(dc_huff_tbl[t].ehufco, dc_huff_tbl[t].ehufsi, dcCodes[t]);
    ombj::MakeSymbolCodes(ac_huff_tbl[t].ehufco, ac_huff_tbl[t].ehufsi, acCodes[t]);
  }

  // Coding pass over the stored blocks, in the same order.
  ombj::ProgressPacer pacer(span - span / 2, total, mcu_y_step);
  // One call site, so that the block coder is inlined and the writer stays
  // in registers.
  WithBitWriter<true>(put_buffer, put_count, [&](auto& out) {
    const int16_t* luma = coef_buffer;
    const int16_t* chroma = chroma_coefs;
    for (int64_t done = 0; done < total; done += mcu_y_step) {
      pacer.Tick();
      for (int b = 0; b < blocksPerMcu; ++b) {
        const int tbl = b < 4 ? 0 : 1;
        EncodeBlock(out, b < 4 ? luma + 64 * b : chroma + 64 * (b - 4), dcCodes[tbl], acCodes[tbl]);
      }
      luma += mcu_y_step;
      chroma += mcu_c_step;
    }
  });
}

void TNim::htest_one_block(int16_t* block, int tbl_no) {
  CountBlock(block, block[0], dc_count[tbl_no], ac_count[tbl_no]);
}

void TNim::encode_one_block(int16_t* block, int tbl_no) {
  SymbolCodes dc, ac;
  ombj::MakeSymbolCodes(dc_huff_tbl[tbl_no].ehufco, dc_huff_tbl[tbl_no].ehufsi, dc);
  ombj::MakeSymbolCodes(ac_huff_tbl[tbl_no].ehufco, ac_huff_tbl[tbl_no].ehufsi, ac);
  WithBitWriter<true>(put_buffer, put_count, [&](auto& out) { EncodeBlock(out, block, dc, ac); });
}

// Pending bits sit left-aligned below bit 24 of put_buffer; whole bytes go
// out at once, each 0xFF followed by a stuffed 0x00 (T.81 F.1.2.3).
void TNim::emit_bits(uint16_t code, int16_t size) {
  WithBitWriter<true>(put_buffer, put_count, [&](auto& out) { out.Put(LowBits(code, size), size); });
}

// Pads with 1-bits to the byte boundary; with nothing pending the seven bits
// never complete a byte and are dropped.
void TNim::flush_bits() {
  emit_bits(0x7F, 7);
  put_buffer = 0;
  put_count = 0;
}
