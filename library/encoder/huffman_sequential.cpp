// The baseline sequential coder: one interleaved scan with optimal Huffman
// tables (T.81 F.1.2). WriteSeqJPEG quantizes and DC-differences every block
// in place while counting symbols, builds the tables, writes the scan header
// and codes the stored blocks in a second pass; the preview reconstruction
// reads the blocks as this pass leaves them. With more than one thread both
// passes run in bands of MCU rows (WriteSeqBands).
//
// Both passes find the nonzero coefficients of a block from one bit mask and
// jump from one to the next, so zero runs cost nothing but their symbols.
#include <cstring>

#include "encoder/bands.h"
#include "encoder/entropy_common.h"
#include "encoder/locked_buffer.h"
#include "ombjplug/nim.h"
#include "platform/thread_pool.h"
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

namespace {

// The symbol counts of one run of MCUs, and the quantized DC values that
// its first and last blocks of each component carry.
struct SymbolCounts {
  int32_t dc[2][257];
  int32_t ac[2][257];
};

struct DcEnds {
  int16_t first[3];
  int16_t last[3];
};

// Statistics of MCUs [first, end): every block quantized, its DC replaced by
// the difference to the previous block of its component (the first of each
// component to DC - 0), its symbols counted. tick() comes before each MCU.
template <class Tick>
void QuantizeAndCount(TNim& nim, const ombj::SeqLayout& layout, int64_t first, int64_t end, SymbolCounts& counts,
                      DcEnds& ends, Tick tick) {
  int16_t lastDc[3] = {0, 0, 0};
  for (int64_t mcu = first; mcu < end; ++mcu) {
    tick();
    int16_t* luma = layout.luma + mcu * layout.lumaStep;
    int16_t* chroma = layout.chroma + mcu * layout.chromaStep;
    for (int b = 0; b < layout.blocksPerMcu; ++b) {
      const int component = b < 4 ? 0 : b - 3;
      const int tbl = component == 0 ? 0 : 1;
      int16_t* block = b < 4 ? luma + 64 * b : chroma + 64 * (b - 4);
      layout.quantize(nim, block, tbl);
      const int16_t dc = block[0];
      const int16_t diff = static_cast<int16_t>(dc - lastDc[component]);
      if (mcu == first && (b == 0 || b >= 4)) ends.first[component] = dc;
      lastDc[component] = dc;
      CountBlock(block, diff, counts.dc[tbl], counts.ac[tbl]);
      block[0] = diff;
    }
  }
  for (int c = 0; c < 3; ++c) ends.last[c] = lastDc[c];
}

template <class Writer, class Tick>
void EncodeMcus(Writer& out, const ombj::SeqLayout& layout, int64_t first, int64_t end, const SymbolCodes* dcCodes,
                const SymbolCodes* acCodes, Tick tick) {
  const int16_t* luma = layout.luma + first * layout.lumaStep;
  const int16_t* chroma = layout.chroma + first * layout.chromaStep;
  for (int64_t mcu = first; mcu < end; ++mcu) {
    tick();
    for (int b = 0; b < layout.blocksPerMcu; ++b) {
      const int tbl = b < 4 ? 0 : 1;
      EncodeBlock(out, b < 4 ? luma + 64 * b : chroma + 64 * (b - 4), dcCodes[tbl], acCodes[tbl]);
    }
    luma += layout.lumaStep;
    chroma += layout.chromaStep;
  }
}

// Bits that the symbols of counts take with the codes given, additional
// bits included (a DC symbol is its own count of them; an AC symbol's low
// four bits are).
uint64_t CodedBits(const SymbolCounts& counts, int tables, const SymbolCodes* dcCodes, const SymbolCodes* acCodes) {
  uint64_t bits = 0;
  for (int t = 0; t < tables; ++t)
    for (int s = 0; s < 256; ++s)
      bits += static_cast<uint64_t>(counts.dc[t][s]) * (dcCodes[t].size[s] + s) +
              static_cast<uint64_t>(counts.ac[t][s]) * (acCodes[t].size[s] + (s & 15));
  return bits;
}

}  // namespace

ombj::SeqLayout TNim::SequentialLayout() {
  ombj::SeqLayout layout;
  layout.luma = coef_buffer;
  layout.chroma = chroma_coefs;
  layout.lumaStep = mcu_y_step;
  layout.chromaStep = mcu_c_step;
  layout.blocksPerMcu = is_gray ? 1 : 6;
  layout.mcus = static_cast<int64_t>(padded_width) * padded_height / mcu_y_step;
  layout.mcusPerRow = padded_width / (is_gray ? 8 : 16);
  layout.quantize = [](TNim& nim, int16_t* block, int tbl) { nim.QuntizeDCTBlock(block, nim.quant_tbl[tbl]); };
  return layout;
}

void TNim::WriteSeqJPEG(int startPercent, int endPercent) {
  const ombj::SeqLayout layout = SequentialLayout();
  const ombj::BandGrid bands(layout.mcus, ombj::kBandMcuRows * static_cast<int64_t>(layout.mcusPerRow));
  if (bands.count() > 1 && plat::ThreadCount() > 1)
    WriteSeqBands(layout, bands, startPercent, endPercent);
  else
    WriteSeqAlone(layout, startPercent, endPercent);
}

// The tables from the summed counts, the scan header, and the codes of the
// coding pass.
void TNim::PrepareSeqCoding(ombj::SeqCodes& codes) {
  const int tables = is_gray ? 1 : 2;
  for (int t = 0; t < tables; ++t) {
    jpeg_gen_optimal_table(dc_huff_tbl[t], dc_count[t]);
    jpeg_gen_optimal_table(ac_huff_tbl[t], ac_count[t]);
  }
  WriteScanHeader();
  for (int t = 0; t < tables; ++t) {
    fix_huff_tbl(dc_huff_tbl[t]);
    fix_huff_tbl(ac_huff_tbl[t]);
    ombj::MakeSymbolCodes(dc_huff_tbl[t].ehufco, dc_huff_tbl[t].ehufsi, codes.dc[t]);
    ombj::MakeSymbolCodes(ac_huff_tbl[t].ehufco, ac_huff_tbl[t].ehufsi, codes.ac[t]);
  }
}

void TNim::WriteSeqAlone(const ombj::SeqLayout& layout, int startPercent, int endPercent) {
  const int span = endPercent - startPercent;
  SymbolCounts counts = {};
  DcEnds ends;
  {
    ombj::ProgressPacer pacer(span / 2, layout.mcus * mcu_y_step, mcu_y_step);
    QuantizeAndCount(*this, layout, 0, layout.mcus, counts, ends, [&] { pacer.Tick(); });
  }
  std::memcpy(dc_count, counts.dc, sizeof dc_count);
  std::memcpy(ac_count, counts.ac, sizeof ac_count);
  ombj::SeqCodes codes;
  PrepareSeqCoding(codes);

  ombj::ProgressPacer pacer(span - span / 2, layout.mcus * mcu_y_step, mcu_y_step);
  // One call site, so that the block coder is inlined and the writer stays
  // in registers.
  WithBitWriter<true>(put_buffer, put_count, [&](auto& out) {
    EncodeMcus(out, layout, 0, layout.mcus, codes.dc, codes.ac, [&] { pacer.Tick(); });
  });
}

// The same passes band by band on the worker pool. Each band counts and
// codes on its own; the calling thread, taking the bands in order, chains
// their DC predictors, sums their counts, and appends their bits to the
// output, where the byte stuffing happens. Progress steps come from the
// calling thread, MCU by MCU in order, as in the one-thread passes.
void TNim::WriteSeqBands(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, int startPercent,
                         int endPercent) {
  const int span = endPercent - startPercent;
  const int tables = is_gray ? 1 : 2;
  const int components = is_gray ? 1 : 3;
  const int64_t total = layout.mcus * mcu_y_step;
  struct Band {
    SymbolCounts counts;
    DcEnds ends;
    uint64_t bitOffset;  // where its bits start in `coded`, a multiple of 32
    uint64_t bits;
  };
  ombj::LockedBuffer<Band> band(static_cast<uint64_t>(bands.count()));
  auto noTick = [] {};

  {
    ombj::ProgressPacer pacer(span / 2, total, mcu_y_step);
    int16_t lastDc[3] = {0, 0, 0};
    std::memset(dc_count, 0, sizeof dc_count);
    std::memset(ac_count, 0, sizeof ac_count);
    plat::RunBands(
        bands.count(),
        [&](int b) {
          std::memset(&band[b].counts, 0, sizeof band[b].counts);
          QuantizeAndCount(*this, layout, bands.First(b), bands.End(b), band[b].counts, band[b].ends, noTick);
        },
        [&](int b) {
          for (int64_t mcu = bands.First(b); mcu < bands.End(b); ++mcu) pacer.Tick();
          // The band's first block of each component was differenced
          // against 0; difference it against the previous band's last.
          int16_t* luma = layout.luma + bands.First(b) * layout.lumaStep;
          int16_t* chroma = layout.chroma + bands.First(b) * layout.chromaStep;
          for (int c = 0; c < components; ++c) {
            int16_t* block = c == 0 ? luma : chroma + 64 * (c - 1);
            const int tbl = c == 0 ? 0 : 1;
            const int16_t diff = static_cast<int16_t>(band[b].ends.first[c] - lastDc[c]);
            --band[b].counts.dc[tbl][MagnitudeCategory(block[0])];
            ++band[b].counts.dc[tbl][MagnitudeCategory(diff)];
            block[0] = diff;
            lastDc[c] = band[b].ends.last[c];
          }
          for (int t = 0; t < tables; ++t)
            for (int s = 0; s < 257; ++s) {
              dc_count[t][s] += band[b].counts.dc[t][s];
              ac_count[t][s] += band[b].counts.ac[t][s];
            }
        });
  }

  ombj::SeqCodes codes;
  PrepareSeqCoding(codes);
  uint64_t bitOffset = 0;
  for (int b = 0; b < bands.count(); ++b) {
    band[b].bitOffset = bitOffset;
    band[b].bits = CodedBits(band[b].counts, tables, codes.dc, codes.ac);
    bitOffset += (band[b].bits + 31) / 32 * 32;
  }
  ombj::LockedBuffer<uint32_t> coded(bitOffset / 32 + 1);

  ombj::ProgressPacer pacer(span - span / 2, total, mcu_y_step);
  plat::RunBands(
      bands.count(),
      [&](int b) {
        ombj::WordBitWriter out(coded.data() + band[b].bitOffset / 32);
        EncodeMcus(out, layout, bands.First(b), bands.End(b), codes.dc, codes.ac, noTick);
        out.Finish();
      },
      [&](int b) {
        for (int64_t mcu = bands.First(b); mcu < bands.End(b); ++mcu) pacer.Tick();
        WithBitWriter<true>(put_buffer, put_count, [&](auto& out) {
          ombj::AppendWords(out, coded.data() + band[b].bitOffset / 32, band[b].bits);
        });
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
