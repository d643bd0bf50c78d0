// The baseline sequential coder: one interleaved scan with optimal Huffman
// tables (T.81 F.1.2). WriteSeqJPEG quantizes and DC-differences every block
// in place while counting symbols, builds the tables, writes the scan header
// and codes the stored blocks in a second pass; the preview reconstruction
// reads the blocks as this pass leaves them. With more than one thread both
// passes run in bands of MCU rows (WriteSeqBands); a write from pixels then
// counts each band as soon as it is transformed (TransformAndWriteSeqBands).
// A write without a preview, on any number of threads, keeps each band's
// symbols (symbol_store.h) instead of its coefficients and codes the band
// from them, so it never has a whole-image coefficient buffer.
//
// Both passes find the nonzero coefficients of a block from one bit mask and
// jump from one to the next, so zero runs cost nothing but their symbols.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoder/band_output.h"
#include "encoder/bands.h"
#include "encoder/entropy_common.h"
#include "encoder/locked_buffer.h"
#include "encoder/quantize_lanes.h"
#include "encoder/symbol_store.h"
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

// The category of a nonzero coefficient: the bit length of its magnitude.
inline int NonzeroCategory(int32_t v) {
  const int32_t sign = v >> 31;
  return 32 - __builtin_clz(static_cast<uint32_t>((v ^ sign) - sign));
}

// The symbols of a block in order: dc(category, bits) once, then
// ac(symbol, bits, size) for each AC symbol, bits being the additional
// bits (none for ZRL and EOB). dcDiff stands for element 0, so that the
// caller may store it after the block has been read (a narrow store under
// a wide load would stall). Always inlined, so that the callers' counts,
// codes and pointers stay in registers from block to block (left to
// itself, the compiler calls it).
template <class Dc, class Ac>
inline __attribute__((always_inline)) void ForEachSymbol(const int16_t* block, int32_t dcDiff, Dc dc, Ac ac) {
  const int dcSize = MagnitudeCategory(dcDiff);
  dc(dcSize, LowBits(AdditionalBits(dcDiff), dcSize));
  uint64_t nonzero = ombj::NonzeroMask(block) & kAcPositions;
  int last = 0;
  while (nonzero) {
    const int k = ombj::LowestBit(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      ac(kZrl, 0u, 0);
      run -= 16;
    }
    const int32_t v = block[k];
    const int size = NonzeroCategory(v);
    ac((run << 4) + size, LowBits(AdditionalBits(v), size), size);
  }
  if (last != 63) ac(kEob, 0u, 0);
}

inline __attribute__((always_inline)) void CountBlock(const int16_t* block, int32_t dcDiff, int32_t* dc, int32_t* ac) {
  ForEachSymbol(
      block, dcDiff, [&](int category, uint32_t) { ++dc[category]; }, [&](int symbol, uint32_t, int) { ++ac[symbol]; });
}

// Counts the symbols and keeps them in the band's store.
inline __attribute__((always_inline)) void CountAndStoreBlock(const int16_t* block, int32_t dcDiff, int32_t* dc,
                                                              int32_t* ac, ombj::SymbolWriter& store) {
  ForEachSymbol(
      block, dcDiff,
      [&](int category, uint32_t bits) {
        ++dc[category];
        store.Put(category, bits, category);
      },
      [&](int symbol, uint32_t bits, int size) {
        ++ac[symbol];
        store.Put(symbol, bits, size);
      });
}

// Each symbol goes out together with its additional bits: at most 16 + 15
// bits in one Put.
template <class Writer>
inline void EncodeBlock(Writer& out, const int16_t* block, const SymbolCodes& dc, const SymbolCodes& ac) {
  ForEachSymbol(
      block, block[0],
      [&](int category, uint32_t bits) { out.Put((dc.code[category] << category) | bits, dc.size[category] + category); },
      [&](int symbol, uint32_t bits, int size) {
        out.Put((ac.code[symbol] << size) | bits, ac.size[symbol] + size);
      });
}

// The same block from its stored symbols; chainedDc, when given, replaces
// the stored DC difference (the first block of a component in a band).
template <class Writer>
inline __attribute__((always_inline)) void EncodeStoredBlock(Writer& out, ombj::SymbolReader& in, const SymbolCodes& dc,
                                                             const SymbolCodes& ac, const int16_t* chainedDc) {
  uint32_t word = in.Next();
  int category = static_cast<int>(word & 0xFF);
  uint32_t bits = LowBits(word >> 8, category);
  if (chainedDc) {
    category = MagnitudeCategory(*chainedDc);
    bits = LowBits(AdditionalBits(*chainedDc), category);
  }
  out.Put((dc.code[category] << category) | bits, dc.size[category] + category);
  for (int k = 0; k < 63;) {
    word = in.Next();
    const int symbol = static_cast<int>(word & 0xFF);
    const int size = symbol & 15;
    out.Put((ac.code[symbol] << size) | LowBits(word >> 8, size), ac.size[symbol] + size);
    if (symbol == kEob) break;
    k += (symbol >> 4) + 1;
  }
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
// the difference to the previous block of its component (lastDc, updated),
// its symbols counted and, with a store, kept there; with runStart, the
// run's first DC values go to ends.first. tick() comes before each MCU.
template <class Tick>
inline __attribute__((always_inline)) void QuantizeAndCount(const ombj::SeqLayout& layout, int64_t first, int64_t end,
                                                            SymbolCounts& counts, DcEnds& ends, int16_t* lastDc,
                                                            bool runStart, Tick tick,
                                                            ombj::SymbolWriter* store = nullptr) {
  for (int64_t mcu = first; mcu < end; ++mcu) {
    tick();
    if (store) store->ReserveMcu();
    int16_t* luma = layout.luma + mcu * layout.lumaStep;
    int16_t* chroma = layout.chroma + mcu * layout.chromaStep;
    for (int b = 0; b < layout.blocksPerMcu; ++b) {
      const int component = b < 4 ? 0 : b - 3;
      const int tbl = component == 0 ? 0 : 1;
      int16_t* block = b < 4 ? luma + 64 * b : chroma + 64 * (b - 4);
      layout.quantize(block, layout.divisors[tbl], layout.recip[tbl], layout.threshold);
      const int16_t dc = block[0];
      const int16_t diff = static_cast<int16_t>(dc - lastDc[component]);
      if (runStart && mcu == first && (b == 0 || b >= 4)) ends.first[component] = dc;
      lastDc[component] = dc;
      if (store)
        CountAndStoreBlock(block, diff, counts.dc[tbl], counts.ac[tbl], *store);
      else
        CountBlock(block, diff, counts.dc[tbl], counts.ac[tbl]);
      block[0] = diff;
    }
  }
  for (int c = 0; c < 3; ++c) ends.last[c] = lastDc[c];
}

// QuantizeAndCount for a part of a band on a worker; each call is compiled
// for its kind of count. The store's write position stays in a register
// (SymbolWriter); the band's records and store are a cache line apart from
// their neighbours', which other workers write at the same time.
void CountBandPart(const ombj::SeqLayout& layout, int64_t first, int64_t end, SymbolCounts& counts, DcEnds& ends,
                   int16_t* chain, bool runStart, ombj::SymbolStore* store) {
  if (store) {
    ombj::SymbolWriter writer(*store);
    QuantizeAndCount(layout, first, end, counts, ends, chain, runStart, [] {}, &writer);
  } else {
    QuantizeAndCount(layout, first, end, counts, ends, chain, runStart, [] {});
  }
}

}  // namespace

// What one band of the banded baseline passes keeps: its statistics, and
// where its coded bits go.
struct alignas(64) ombj::SeqBand {
  SymbolCounts counts;
  DcEnds ends;
  int16_t chain[3];      // the DC predictors within the band while it is counted
  int16_t firstDiff[3];  // its first DC differences, to the previous band's last
  int strip;             // the strip buffer its strip is in (without a coefficient buffer)
  uint64_t bits;         // the band's coded bits
  int phase;             // bits of the output's byte pending before them, 0..7
};

namespace {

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

// MCUs [first, end) of a band from its store.
// tick() comes before each MCU.
template <class Writer, class Tick>
void EncodeStoredMcus(Writer& out, const ombj::SeqLayout& layout, int64_t first, int64_t end,
                      const ombj::SymbolStore& store, const int16_t* firstDiff, const SymbolCodes* dcCodes,
                      const SymbolCodes* acCodes, Tick tick) {
  ombj::SymbolReader in(store);
  for (int64_t mcu = first; mcu < end; ++mcu) {
    tick();
    in.StartMcu();
    if (mcu == first) {
      for (int b = 0; b < layout.blocksPerMcu; ++b) {
        const int tbl = b < 4 ? 0 : 1;
        const int16_t* chained = b == 0 ? firstDiff : b >= 4 ? firstDiff + (b - 3) : nullptr;
        EncodeStoredBlock(out, in, dcCodes[tbl], acCodes[tbl], chained);
      }
      continue;
    }
    for (int b = 0; b < layout.blocksPerMcu; ++b) {
      const int tbl = b < 4 ? 0 : 1;
      EncodeStoredBlock(out, in, dcCodes[tbl], acCodes[tbl], nullptr);
    }
  }
}

// The bits each symbol takes with the codes given, additional bits
// included (a DC symbol is its own count of them; an AC symbol's low four
// bits are). A DC difference of 16 bits has a category of at most 16.
struct SymbolBits {
  static constexpr int kDcSymbols = 17;
  uint32_t dc[2][kDcSymbols];
  uint32_t ac[2][256];

  SymbolBits(int tables, const SymbolCodes* dcCodes, const SymbolCodes* acCodes) {
    for (int t = 0; t < tables; ++t) {
      for (int s = 0; s < kDcSymbols; ++s) dc[t][s] = dcCodes[t].size[s] + static_cast<uint32_t>(s);
      for (int s = 0; s < 256; ++s) ac[t][s] = acCodes[t].size[s] + static_cast<uint32_t>(s & 15);
    }
  }
};

// Bits that the symbols of counts take.
uint64_t CodedBits(const SymbolCounts& counts, int tables, const SymbolBits& lengths) {
  uint64_t bits = 0;
  for (int t = 0; t < tables; ++t) {
    for (int s = 0; s < SymbolBits::kDcSymbols; ++s)
      bits += static_cast<uint64_t>(static_cast<uint32_t>(counts.dc[t][s])) * lengths.dc[t][s];
    for (int s = 0; s < 256; ++s)
      bits += static_cast<uint64_t>(static_cast<uint32_t>(counts.ac[t][s])) * lengths.ac[t][s];
  }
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
  layout.quantize = ombj::quant::SelectedBlockQuantizer();
  for (int t = 0; t < 2; ++t) {
    layout.divisors[t] = quant_tbl[t];
    layout.recip[t] = quant_recip[t];
  }
  layout.threshold = detail_threshold;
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
    int16_t lastDc[3] = {0, 0, 0};
    QuantizeAndCount(layout, 0, layout.mcus, counts, ends, lastDc, true, [&] { pacer.Tick(); });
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

// Without a preview nothing reads the coefficients after the write, so
// the banded passes keep symbols instead, on any number of threads.
bool TNim::SeqBandsWanted() {
  const ombj::SeqLayout layout = SequentialLayout();
  return !preview_bits ||
         (plat::ThreadCount() > 1 && layout.mcus > ombj::kBandMcuRows * static_cast<int64_t>(layout.mcusPerRow));
}

// The same passes band by band on the worker pool. Each band counts and
// codes on its own; the calling thread, taking the bands in order, chains
// their DC predictors, sums their counts, and appends their bytes to the
// output. Progress steps come from the calling thread, MCU by MCU in order,
// as in the one-thread passes.
void TNim::WriteSeqBands(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, int startPercent,
                         int endPercent) {
  const int span = endPercent - startPercent;
  ombj::LockedBuffer<ombj::SeqBand> band(static_cast<uint64_t>(bands.count()));
  {
    ombj::ProgressPacer pacer(span / 2, layout.mcus * mcu_y_step, mcu_y_step);
    int16_t lastDc[3] = {0, 0, 0};
    std::memset(dc_count, 0, sizeof dc_count);
    std::memset(ac_count, 0, sizeof ac_count);
    plat::RunBands(
        bands.count(),
        [&](int b) {
          ombj::SeqBand& r = band[b];
          std::memset(&r.counts, 0, sizeof r.counts);
          std::memset(r.chain, 0, sizeof r.chain);
          CountBandPart(layout, bands.First(b), bands.End(b), r.counts, r.ends, r.chain, true, nullptr);
        },
        [&](int b) {
          for (int64_t mcu = bands.First(b); mcu < bands.End(b); ++mcu) pacer.Tick();
          ChainSeqBand(layout, bands, band.data(), b, lastDc);
        });
  }
  CodeSeqBands(layout, bands, band.data(), span - span / 2);
}

// The transform's bands are the coder's: a band of strips is a band of MCU
// rows. Each band is quantized and counted strip by strip right after its
// transform, while its blocks are still in the cache. The progress steps of
// the statistics pass follow those of the transform, as when the passes
// ran one after the other.
//
// Without a preview each strip is transformed into a buffer of its own
// thread's and its symbols are kept in its band's store, from which the
// band is coded: the write then needs no coefficient buffer.
void TNim::TransformAndWriteSeqBands(int codingStart, int codingEnd, TRowReader read, void* context) {
  const bool keepSymbols = !preview_bits || PreviewFromQuantizedStrips();
  TNim* const reconstruct = preview_bits && keepSymbols ? this : nullptr;
  if (!keepSymbols) RequireCoefficients();
  ombj::SeqLayout layout = SequentialLayout();
  const ombj::BandGrid bands =
      keepSymbols ? ombj::SymbolBands(layout.mcus / layout.mcusPerRow, layout.mcusPerRow,
                                      static_cast<int64_t>(layout.mcusPerRow) * layout.blocksPerMcu)
                  : ombj::BandGrid(layout.mcus, ombj::kBandMcuRows * static_cast<int64_t>(layout.mcusPerRow));
  ombj::LockedBuffer<ombj::SeqBand> band(static_cast<uint64_t>(bands.count()));
  ombj::BandStores stores(keepSymbols ? bands.count() : 0,
                          [&](int b) { return (bands.End(b) - bands.First(b)) * layout.blocksPerMcu; });
  const int64_t stripValues = static_cast<int64_t>(layout.mcusPerRow) * (layout.lumaStep + layout.chromaStep);
  ombj::StripBuffers strips(keepSymbols ? static_cast<uint64_t>(stripValues) : 0);
  if (keepSymbols) {
    layout.luma = nullptr;
    layout.chroma = nullptr;
  }
  class Count final : public ombj::StripHook {
   public:
    Count(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, ombj::SeqBand* band, ombj::BandStores* stores,
          ombj::StripBuffers* strips, TNim* reconstruct)
        : layout_(layout), bands_(bands), band_(band), stores_(stores), strips_(strips), reconstruct_(reconstruct) {}
    bool GivesBlocks() const override { return stores_ != nullptr; }
    ombj::BandGrid Bands(int64_t strips) const override {
      return stores_ ? ombj::SymbolBands(strips, 1, static_cast<int64_t>(layout_.mcusPerRow) * layout_.blocksPerMcu)
                     : ombj::BandGrid(strips, ombj::kBandMcuRows);
    }
    int16_t* StripBlocks(int b, int64_t) override {
      if (!stores_) return nullptr;
      band_[b].strip = strips_->Take();
      return strips_->Buffer(band_[b].strip);
    }
    void AfterStrip(int b, int64_t strip) override {
      ombj::SeqBand& r = band_[b];
      const bool bandStart = strip * layout_.mcusPerRow == bands_.First(b);
      if (bandStart) {
        std::memset(&r.counts, 0, sizeof r.counts);
        std::memset(r.chain, 0, sizeof r.chain);
      }
      if (!stores_) {
        CountBandPart(layout_, strip * layout_.mcusPerRow, (strip + 1) * layout_.mcusPerRow, r.counts, r.ends,
                      r.chain, bandStart, nullptr);
        return;
      }
      // The strip's blocks at its own buffer, MCUs from 0.
      ombj::SeqLayout own = layout_;
      own.luma = strips_->Buffer(r.strip);
      own.chroma = own.luma + layout_.mcusPerRow * layout_.lumaStep;
      ombj::SymbolStore& store = (*stores_)[b];
      const std::array<uint16_t, 3> dc = {static_cast<uint16_t>(r.chain[0]), static_cast<uint16_t>(r.chain[1]),
                                          static_cast<uint16_t>(r.chain[2])};
      CountBandPart(own, 0, layout_.mcusPerRow, r.counts, r.ends, r.chain, bandStart, &store);
      if (reconstruct_) reconstruct_->ReconstructQuantizedStrip(strip, own.luma, own.chroma, layout_.mcusPerRow, dc);
      strips_->Give(r.strip);
      if ((strip + 1) * layout_.mcusPerRow == bands_.End(b)) store.Close();
    }

   private:
    const ombj::SeqLayout& layout_;
    const ombj::BandGrid& bands_;
    ombj::SeqBand* band_;
    ombj::BandStores* stores_;
    ombj::StripBuffers* strips_;
    TNim* reconstruct_;
  } count(layout, bands, band.data(), keepSymbols ? &stores : nullptr, &strips, reconstruct);
  // The coding job follows the transform after the tables' few tens of
  // microseconds.
  plat::ExpectJobs(2);
  TransformImage(0, codingStart, read, context, &count);

  const int span = codingEnd - codingStart;
  ombj::ProgressPacer pacer(span / 2, layout.mcus * mcu_y_step, mcu_y_step);
  int16_t lastDc[3] = {0, 0, 0};
  std::memset(dc_count, 0, sizeof dc_count);
  std::memset(ac_count, 0, sizeof ac_count);
  for (int b = 0; b < bands.count(); ++b) {
    pacer.Ticks(bands.End(b) - bands.First(b));
    ChainSeqBand(layout, bands, band.data(), b, lastDc);
  }
  CodeSeqBands(layout, bands, band.data(), span - span / 2, keepSymbols ? &stores : nullptr);
  preview_made = reconstruct != nullptr;
}

// The band's first block of each component was differenced against 0;
// differences it against the previous band's last (in the coefficient
// buffer when there is one), and adds the band's counts to the totals.
void TNim::ChainSeqBand(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, ombj::SeqBand* band, int b,
                        int16_t* lastDc) {
  const int tables = is_gray ? 1 : 2;
  const int components = is_gray ? 1 : 3;
  ombj::SeqBand& r = band[b];
  for (int c = 0; c < components; ++c) {
    const int tbl = c == 0 ? 0 : 1;
    const int16_t diff = static_cast<int16_t>(r.ends.first[c] - lastDc[c]);
    --r.counts.dc[tbl][MagnitudeCategory(r.ends.first[c])];
    ++r.counts.dc[tbl][MagnitudeCategory(diff)];
    r.firstDiff[c] = diff;
    if (layout.luma) {
      int16_t* luma = layout.luma + bands.First(b) * layout.lumaStep;
      int16_t* chroma = layout.chroma + bands.First(b) * layout.chromaStep;
      (c == 0 ? luma : chroma + 64 * (c - 1))[0] = diff;
    }
    lastDc[c] = r.ends.last[c];
  }
  for (int t = 0; t < tables; ++t)
    for (int s = 0; s < 257; ++s) {
      dc_count[t][s] += r.counts.dc[t][s];
      ac_count[t][s] += r.counts.ac[t][s];
    }
}

// Codes the counted bands on the pool. The counts give every band's length
// in bits before it is coded, so each band knows where within a byte it
// starts, and byte stuffing, which inserts whole bytes, does not move that.
// The bands go to the output in order as they are coded, through the few
// buffers of a BandOutput; a band's symbols are given back once coded.
void TNim::CodeSeqBands(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, ombj::SeqBand* band, int span,
                        ombj::BandStores* stores) {
  const int tables = is_gray ? 1 : 2;
  ombj::SeqCodes codes;
  PrepareSeqCoding(codes);
  if (stores && plat::ThreadCount() == 1) {
    // One thread codes the bands straight into the output, each store
    // given back once coded.
    ombj::ProgressPacer pacer(span, layout.mcus * mcu_y_step, mcu_y_step);
    WithBitWriter<true>(put_buffer, put_count, [&](auto& out) {
      for (int b = 0; b < bands.count(); ++b) {
        EncodeStoredMcus(out, layout, bands.First(b), bands.End(b), (*stores)[b], band[b].firstDiff, codes.dc,
                         codes.ac, [&] { pacer.Tick(); });
        (*stores)[b].Release();
      }
    });
    return;
  }
  // Every band's phase from the lengths of the bands before it.
  uint64_t bitPosition = static_cast<uint64_t>(put_count);
  const SymbolBits lengths(tables, codes.dc, codes.ac);
  for (int b = 0; b < bands.count(); ++b) {
    ombj::SeqBand& r = band[b];
    r.bits = CodedBits(r.counts, tables, lengths);
    r.phase = static_cast<int>(bitPosition % 8);
    bitPosition += r.bits;
  }

  ombj::BandOutput output(plat::ThreadCount());
  ombj::ProgressPacer pacer(span, layout.mcus * mcu_y_step, mcu_y_step);
  plat::RunBands(
      bands.count(),
      [&](int b) {
        const ombj::SeqBand& r = band[b];
        output.CodeBand(b, r.phase, r.bits, [&](auto& out) {
          if (stores)
            EncodeStoredMcus(out, layout, bands.First(b), bands.End(b), (*stores)[b], r.firstDiff, codes.dc, codes.ac,
                             [] {});
          else
            EncodeMcus(out, layout, bands.First(b), bands.End(b), codes.dc, codes.ac, [] {});
        });
        if (stores) (*stores)[b].Release();
      },
      [&](int b) {
        pacer.Ticks(bands.End(b) - bands.First(b));
        output.Append(
            b,
            [&](uint32_t code, int size) {
              WithBitWriter<true>(put_buffer, put_count, [&](auto& out) { out.Put(code, size); });
            },
            [&](const uint8_t* bytes, size_t n) { PutBytes(bytes, n); });
      },
      output.window());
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
