// The baseline sequential coder: one interleaved scan with optimal Huffman
// tables (T.81 F.1.2). WriteSeqJPEG quantizes and DC-differences every block
// in place while counting symbols, builds the tables, writes the scan header
// and codes the stored blocks in a second pass; the preview reconstruction
// reads the blocks as this pass leaves them.
#include <cstring>

#include "encoder/entropy_common.h"
#include "encoder/progress.h"
#include "ombjplug/nim.h"

namespace {

using ombj::AdditionalBits;
using ombj::MagnitudeCategory;

constexpr int kEob = 0x00;
constexpr int kZrl = 0xF0;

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
        block[0] = static_cast<int16_t>(dc - lastDc[component]);
        lastDc[component] = dc;
        htest_one_block(block, tbl);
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
  for (int t = 0; t < tables; ++t) {
    fix_huff_tbl(dc_huff_tbl[t]);
    fix_huff_tbl(ac_huff_tbl[t]);
  }

  // Coding pass over the stored blocks, in the same order.
  ResetBlockCursors();
  ombj::ProgressPacer pacer(span - span / 2, total, mcu_y_step);
  for (int64_t done = 0; done < total; done += mcu_y_step) {
    pacer.Tick();
    for (int b = 0; b < blocksPerMcu; ++b) {
      encode_one_block(block_ptr[b], b < 4 ? 0 : 1);
      block_ptr[b] += b < 4 ? mcu_y_step : mcu_c_step;
    }
  }
}

void TNim::htest_one_block(int16_t* block, int tbl_no) {
  int32_t* dc = dc_count[tbl_no];
  int32_t* ac = ac_count[tbl_no];
  ++dc[MagnitudeCategory(block[0])];
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t v = block[k];
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      ++ac[kZrl];
      run -= 16;
    }
    ++ac[(run << 4) + MagnitudeCategory(v)];
    run = 0;
  }
  if (run > 0) ++ac[kEob];
}

void TNim::encode_one_block(int16_t* block, int tbl_no) {
  const HUFF_TBL& dc = dc_huff_tbl[tbl_no];
  const HUFF_TBL& ac = ac_huff_tbl[tbl_no];
  const int32_t diff = block[0];
  const int dcSize = MagnitudeCategory(diff);
  emit_bits(dc.ehufco[dcSize], dc.ehufsi[dcSize]);
  if (dcSize) emit_bits(static_cast<uint16_t>(AdditionalBits(diff)), static_cast<int16_t>(dcSize));

  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int32_t v = block[k];
    if (v == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      emit_bits(ac.ehufco[kZrl], ac.ehufsi[kZrl]);
      run -= 16;
    }
    const int size = MagnitudeCategory(v);
    const int symbol = (run << 4) + size;
    emit_bits(ac.ehufco[symbol], ac.ehufsi[symbol]);
    emit_bits(static_cast<uint16_t>(AdditionalBits(v)), static_cast<int16_t>(size));
    run = 0;
  }
  if (run > 0) emit_bits(ac.ehufco[kEob], ac.ehufsi[kEob]);
}

// Pending bits sit left-aligned below bit 24 of put_buffer; whole bytes go
// out at once, each 0xFF followed by a stuffed 0x00 (T.81 F.1.2.3).
void TNim::emit_bits(uint16_t code, int16_t size) {
  int32_t pending = put_count;
  AppendBits(put_buffer, pending, code, size);
  put_count = static_cast<int16_t>(pending);
}

void TNim::AppendBits(uint32_t& accumulator, int32_t& pending, uint32_t code, int size) {
  pending += size;
  uint32_t buffer = accumulator | ((code & ((1u << size) - 1)) << (24 - pending));
  while (pending >= 8) {
    const int c = static_cast<int>((buffer >> 16) & 0xFF);
    PUTC(c);
    if (c == 0xFF) PUTC(0);
    buffer <<= 8;
    pending -= 8;
  }
  accumulator = buffer;
}

// Pads with 1-bits to the byte boundary; with nothing pending the seven bits
// never complete a byte and are dropped.
void TNim::flush_bits() {
  emit_bits(0x7F, 7);
  put_buffer = 0;
  put_count = 0;
}
