// The progressive coder (T.81 Annex G, Huffman coding): all blocks are
// quantized once with absolute DC values, then every scan of the script is
// run twice over them, first counting symbols, then coding with the optimal
// tables built from those counts and written just before the scan's SOS.
//
// The routines follow the structure of the reference progressive Huffman
// encoder, except that blocks are read in zigzag storage order, there are no
// restart intervals, and the two passes of a scan follow each other. On
// the worker pool every scan is cut into the bands of MCU rows, and the
// calling thread joins what crosses them (ProgressiveScansOnPool).
//
// Each block routine is written once over an emitter: the statistics pass
// counts symbols (on the pool it also keeps them for the output pass),
// the output pass writes their codes. A block's nonzero
// coefficients after the point transform come from one bit mask, so the
// routines jump from one to the next.
#include "encoder/huffman_progressive.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "encoder/bands.h"
#include "encoder/entropy_common.h"
#include "encoder/progressive_symbols.h"
#include "encoder/symbol_store.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/platform.h"
#include "platform/thread_pool.h"
#include "progress/progress.h"

// Code table of one Huffman table, for output passes.
struct d_derived_tbl {
  uint16_t ehufco[256];
  int8_t ehufsi[256];
  ombj::SymbolCodes codes;  // the same codes as the writer takes them
};

struct huff_entropy_coder {
  int32_t gather_statistics;  // 1: count symbols, write nothing
  uint32_t put_buffer;        // pending bits, right-aligned; whole bytes leave at the end of a scan
  int32_t put_count;          // 0..31
  int32_t last_dc_val[4];     // by component index
  int32_t ac_tbl_no;
  int32_t EOBRUN;             // pending end-of-band blocks
  uint32_t BE;                // correction bits buffered for the pending run
  uint64_t extra_bits;        // statistics pass: bits written beside the symbols' codes
  char* bit_buffer;           // kCorrectionBitsSize correction bits, one per byte
  d_derived_tbl* derived_tbls[4];
  int32_t* count_ptrs[4];     // 257 counters each
};

namespace {

constexpr int kZrl = 0xF0;
constexpr int kMaxEobRun = 0x7FFF;
constexpr unsigned kCorrectionBitsSize = 1000;
// An EOB run is forced out before a block's worth of new correction bits
// could overflow the buffer.
constexpr unsigned kMaxBufferedBits = kCorrectionBitsSize - 64 + 1;

// Small zeroed blocks of the coder, subject to the allocation-failure hook.
template <class T>
T* AllocateZeroed(size_t n) {
  if (!plat::testing::AllocationAllowed()) return nullptr;
  return static_cast<T*>(std::calloc(n, sizeof(T)));
}

std::atomic<bool> g_serialCoder{false};

}  // namespace

void ombj::testing::UseSerialProgressiveCoder(bool serial) { g_serialCoder = serial; }

void TNim::FreeProgressiveState() {
  if (!entropy) return;
  std::free(entropy->bit_buffer);
  for (int t = 0; t < 4; ++t) {
    std::free(entropy->derived_tbls[t]);
    std::free(entropy->count_ptrs[t]);
  }
  std::free(entropy);
  entropy = nullptr;
}

void TNim::WriteProgrJPEG(int first, int last) { WriteProgrJPEG(first, last, nullptr); }

namespace {

// Calls quantize(block, table) for every block of MCUs [first, end) of
// blocks laid out from `luma` and `chroma`.
template <class Quantize>
void ForEachMcuBlock(int16_t* luma, int16_t* chroma, int32_t lumaStep, int32_t chromaStep, bool gray, int64_t first,
                     int64_t end, Quantize quantize) {
  const int blocksPerMcu = gray ? 1 : 6;
  for (int64_t mcu = first; mcu < end; ++mcu)
    for (int b = 0; b < blocksPerMcu; ++b)
      quantize(b < 4 ? luma + mcu * lumaStep + 64 * b : chroma + mcu * chromaStep + 64 * (b - 4), b < 4 ? 0 : 1);
}

}  // namespace

// Quantizes every block of MCUs [first, end) in place; the DC values stay
// absolute.
void TNim::QuantizeMcus(int64_t first, int64_t end) {
  ForEachMcuBlock(coef_buffer, chroma_coefs, mcu_y_step, mcu_c_step, is_gray, first, end,
                  [this](int16_t* block, int table) { QuntizeDCTBlock(block, quant_tbl[table]); });
}

void TNim::TransformAndWriteProgressive(int first, int last, TRowReader read, void* context) {
  class Transform final : public ombj::StripSource {
   public:
    Transform(TNim& nim, int end, TRowReader read, void* context) : nim_(nim), end_(end), read_(read), context_(context) {}
    void Make(ombj::StripHook& hook) override { nim_.TransformImage(0, end_, read_, context_, &hook); }

   private:
    TNim& nim_;
    int end_;
    TRowReader read_;
    void* context_;
  } transform(*this, first, read, context);
  WriteProgrJPEG(first, last, &transform);
}

namespace {

// A strip hook of two calls.
template <class After, class Done>
class StripCalls final : public ombj::StripHook {
 public:
  StripCalls(After after, Done done) : after_(after), done_(done) {}
  void AfterStrip(int band, int64_t strip) override { after_(band, strip); }
  void BandDone(int band) override { done_(band); }

 private:
  After after_;
  Done done_;
};

template <class After, class Done>
StripCalls<After, Done> MakeStripCalls(After after, Done done) {
  return StripCalls<After, Done>(after, done);
}

// A strip hook that gives each strip a buffer of its own thread's (with
// `strips`; without, the strips go to the coefficient buffer): after(band,
// strip, blocks) with the strip's blocks there, or null.
template <class After, class Done>
class OwnStripCalls final : public ombj::StripHook {
 public:
  OwnStripCalls(After after, Done done, ombj::StripBuffers* strips, int* slots)
      : after_(after), done_(done), strips_(strips), slots_(slots) {}
  bool GivesBlocks() const override { return strips_ != nullptr; }
  int16_t* StripBlocks(int band, int64_t) override {
    if (!strips_) return nullptr;
    slots_[band] = strips_->Take();
    return strips_->Buffer(slots_[band]);
  }
  void AfterStrip(int band, int64_t strip) override {
    if (!strips_) {
      after_(band, strip, nullptr);
      return;
    }
    after_(band, strip, strips_->Buffer(slots_[band]));
    strips_->Give(slots_[band]);
  }
  void BandDone(int band) override { done_(band); }

 private:
  After after_;
  Done done_;
  ombj::StripBuffers* strips_;
  int* slots_;
};

template <class After, class Done>
OwnStripCalls<After, Done> MakeOwnStripCalls(After after, Done done, ombj::StripBuffers* strips, int* slots) {
  return OwnStripCalls<After, Done>(after, done, strips, slots);
}

}  // namespace

// With a source, the coefficients are made here, each strip quantized by
// the source's hook; the progress steps of the quantization still come
// after those of the transform.
void TNim::WriteProgrJPEG(int first, int last, ombj::StripSource* source) {
  const int span = last - first;
  const int quantizeSpan = span / 3;
  const int64_t total = static_cast<int64_t>(padded_width) * padded_height;
  const int32_t mcusPerRow = padded_width / (is_gray ? 8 : 16);
  const ombj::BandGrid bands(total / mcu_y_step, ombj::kBandMcuRows * static_cast<int64_t>(mcusPerRow));
  // A pacer reads the percent it starts from: made when its steps begin,
  // after the transform's.
  std::optional<ombj::ProgressPacer> pacer;
  auto steps = [&](int band) {
    if (!pacer) pacer.emplace(quantizeSpan, total, mcu_y_step);
    for (int64_t mcu = bands.First(band); mcu < bands.End(band); ++mcu) pacer->Tick();
  };
  // The band coder is the faster on one thread too: it reads each block
  // row from memory once for all the scans.
  const bool onPool = bands.count() > 1 && !g_serialCoder;
  if (!source) {
    plat::RunBands(bands.count(), [&](int band) { QuantizeMcus(bands.First(band), bands.End(band)); }, steps);
  } else if (!onPool) {
    auto quantize = MakeStripCalls([&](int, int64_t strip) { QuantizeMcus(strip * mcusPerRow, (strip + 1) * mcusPerRow); },
                                   [](int) {});
    source->Make(quantize);
  }
  if (onPool) {
    // The band coder counts each strip's symbols right after quantizing it.
    class Quantized final : public ombj::StripSource {
     public:
      Quantized(ombj::StripSource* source, decltype(steps)& steps, const ombj::BandGrid& bands)
          : source_(source), steps_(steps), bands_(bands) {}
      void Make(ombj::StripHook& hook) override {
        source_->Make(hook);
        for (int band = 0; band < bands_.count(); ++band) steps_(band);
      }

     private:
      ombj::StripSource* source_;
      decltype(steps)& steps_;
      const ombj::BandGrid& bands_;
    } quantized(source, steps, bands);
    ProgressiveScansOnPool(padded_height, padded_width, first + quantizeSpan, last, source ? &quantized : nullptr);
    return;
  }
  if (source)
    for (int band = 0; band < bands.count(); ++band) steps(band);
  ProgressiveCompress(padded_height, padded_width, first + quantizeSpan, last);
}

void TNim::ProgressiveCompress(int height, int width, int first, int last) {
  if (!entropy) {
    entropy = AllocateZeroed<huff_entropy_coder>(1);
    if (!entropy) ombj::ThrowError(ombj::kErrNoMemory);
  }
  InitProgrScript();
  const int passes = 2 * num_scans;
  ombj::ProgressPacer pacer(last - first, passes, 1);
  for (int pass = 0; pass < passes; ++pass) {
    pacer.Tick();
    cur_scan = pass / 2;
    InitPass(pass);
    if (pass & 1) WriteProgrScanHeader();
    CodeScanUnits(height, width);
    (this->*finish_pass)();
  }
}

namespace {

// What the walk over a scan's units needs of the encoder.
struct ScanGeometry {
  int16_t* coef_buffer;
  int16_t* chroma_coefs;
  bool is_gray;
  int32_t image_width, image_height;
  int32_t height, width;  // padded
  int32_t firstRow = 0;   // the MCU row the buffers start with
};

int32_t McuColumns(const ScanGeometry& g) { return g.width / (g.is_gray ? 8 : 16); }
int32_t McuRows(const ScanGeometry& g) { return g.height / (g.is_gray ? 8 : 16); }

// Calls unit(block) for the units of a scan within MCU rows [firstRow,
// endRow) in order: MCUs for an interleaved DC scan, otherwise the blocks
// of the one component in raster order of that component.
template <class Unit>
void ForEachScanUnit(const ScanGeometry& g, const scan_info& scan, int32_t firstRow, int32_t endRow, Unit unit) {
  const int32_t mcuColumns = McuColumns(g);
  const int32_t mcuRows = McuRows(g);
  // MCUs from the buffers' start.
  const int64_t first = static_cast<int64_t>(mcuColumns) * (firstRow - g.firstRow);
  const int64_t end = static_cast<int64_t>(mcuColumns) * (endRow - g.firstRow);
  if (g.is_gray) {
    for (int64_t i = first; i < end; ++i) unit(g.coef_buffer + 64 * i);
    return;
  }
  if (scan.comps_in_scan == 3) {
    for (int64_t i = first; i < end; ++i) unit(g.coef_buffer + 256 * i);
    return;
  }
  const int component = scan.component_index[0];
  if (component != 0) {
    int16_t* block = g.chroma_coefs + (component == 2 ? 64 : 0) + 128 * first;
    for (int64_t i = first; i < end; ++i, block += 128) unit(block);
    return;
  }
  // Luminance alone (T.81 A.2.2): the block rows of the component, so per
  // MCU row the top halves of its MCUs, then the bottom halves. Blocks
  // wholly outside the image are not part of the component.
  const int32_t restColumns = g.image_width % 16;
  const int32_t restRows = g.image_height % 16;
  const bool skipLastRight = restColumns >= 1 && restColumns <= 8;
  const bool skipLastBottom = restRows >= 1 && restRows <= 8;
  for (int32_t row = firstRow; row < endRow; ++row) {
    for (int half = 0; half < 2; ++half) {
      if (half == 1 && skipLastBottom && row == mcuRows - 1) continue;
      int16_t* mcu = g.coef_buffer + static_cast<int64_t>(row - g.firstRow) * mcuColumns * 256 + 128 * half;
      for (int32_t column = 0; column < mcuColumns; ++column, mcu += 256) {
        unit(mcu);
        if (!(skipLastRight && column == mcuColumns - 1)) unit(mcu + 64);
      }
    }
  }
}

}  // namespace

void TNim::CodeScanUnits(int height, int width) {
  const ScanGeometry g{coef_buffer, chroma_coefs, is_gray, image_width, image_height, height, width};
  const BlockCoder code = encode_mcu;
  ForEachScanUnit(g, scan_script[cur_scan], 0, McuRows(g), [this, code](int16_t* block) { (this->*code)(block); });
}

void TNim::InitPass(int pass) {
  huff_entropy_coder* coder = entropy;
  const scan_info& scan = scan_script[cur_scan];
  const bool dcScan = scan.Ss == 0;
  const bool refinement = scan.Ah != 0;
  coder->gather_statistics = (pass & 1) == 0;
  if (!refinement) {
    encode_mcu = dcScan ? &TNim::encode_mcu_DC_first : &TNim::encode_mcu_AC_first;
  } else if (dcScan) {
    encode_mcu = &TNim::encode_mcu_DC_refine;
  } else {
    encode_mcu = &TNim::encode_mcu_AC_refine;
    if (!coder->bit_buffer) {
      coder->bit_buffer = AllocateZeroed<char>(kCorrectionBitsSize);
      if (!coder->bit_buffer) ombj::ThrowError(ombj::kErrNoMemory);
    }
  }
  finish_pass = coder->gather_statistics ? &TNim::finish_pass_gather_phuff : &TNim::finish_pass_phuff;

  for (int c = 0; c < scan.comps_in_scan; ++c) {
    const int component = scan.component_index[c];
    coder->last_dc_val[component] = 0;
    const int t = comp_tbl_no[component];
    if (!dcScan) coder->ac_tbl_no = t;
    if (dcScan && refinement) continue;  // correction bits need no table
    if (coder->gather_statistics) {
      if (!coder->count_ptrs[t]) {
        coder->count_ptrs[t] = AllocateZeroed<int32_t>(257);
        if (!coder->count_ptrs[t]) ombj::ThrowError(ombj::kErrNoMemory);
      }
      std::memset(coder->count_ptrs[t], 0, 257 * sizeof(int32_t));
    } else {
      jpeg_make_c_derived_tbl(dcScan ? &dc_huff_tbl[t] : &ac_huff_tbl[t], &coder->derived_tbls[t]);
    }
  }
  coder->EOBRUN = 0;
  coder->BE = 0;
  coder->extra_bits = 0;
  coder->put_buffer = 0;
  coder->put_count = 0;
}

void TNim::jpeg_make_c_derived_tbl(HUFF_TBL* tbl, d_derived_tbl** slot) {
  if (!*slot) {
    *slot = AllocateZeroed<d_derived_tbl>(1);
    if (!*slot) ombj::ThrowError(ombj::kErrNoMemory);
  }
  fix_huff_tbl(*tbl);
  std::memcpy((*slot)->ehufco, tbl->ehufco, sizeof tbl->ehufco);
  std::memcpy((*slot)->ehufsi, tbl->ehufsi, sizeof tbl->ehufsi);
  ombj::MakeSymbolCodes(tbl->ehufco, tbl->ehufsi, (*slot)->codes);
}

void TNim::WriteProgrScanHeader() {
  const scan_info& scan = scan_script[cur_scan];
  const bool dcScan = scan.Ss == 0;
  const bool refinement = scan.Ah != 0;
  const int firstTable = comp_tbl_no[scan.component_index[0]];
  if (dcScan && !refinement) {
    WriteDHT(dc_huff_tbl[0], 0x00);  // every DC scan starts with Y
    if (scan.comps_in_scan == 3) WriteDHT(dc_huff_tbl[1], 0x01);
  } else if (!dcScan) {
    WriteDHT(ac_huff_tbl[firstTable], 0x10 + firstTable);
  }

  const int components = is_gray ? 1 : scan.comps_in_scan;
  PUTC(0xFF);
  PUTC(0xDA);
  WriteMarkerWord(6 + 2 * components);
  PUTC(components);
  for (int c = 0; c < components; ++c) {
    PUTC(scan.component_index[c] + 1);
    int tables;
    if (!dcScan)
      tables = firstTable;
    else if (c == 0)
      tables = refinement ? 0 : firstTable << 4;
    else
      tables = refinement ? 0x00 : 0x10;
    PUTC(tables);
  }
  PUTC(scan.Ss);
  PUTC(scan.Se);
  PUTC((scan.Ah << 4) + scan.Al);
  flush_bytes();
}

namespace {

// The statistics pass: symbols are counted, bits go nowhere but into the
// tally of the bits beside the codes.
class SymbolCounter {
 public:
  explicit SymbolCounter(huff_entropy_coder* coder) : coder_(coder) {}
  void emit_symbol(int tbl_no, int symbol) { ++coder_->count_ptrs[tbl_no][symbol]; }
  void emit_symbol(int tbl_no, int symbol, uint32_t, int size) {
    emit_symbol(tbl_no, symbol);
    coder_->extra_bits += static_cast<uint64_t>(size);
  }
  void put_bits(uint32_t, int size) { coder_->extra_bits += static_cast<uint64_t>(size); }
  void emit_buffered_bits(const char*, unsigned count) { coder_->extra_bits += count; }
  static constexpr bool kCountsOnly = true;

 private:
  huff_entropy_coder* coder_;
};

// The output pass: codes from the derived tables. A symbol without a code
// means the tables do not fit the data.
template <class Writer>
class SymbolWriter {
 public:
  SymbolWriter(huff_entropy_coder* coder, Writer& out) : coder_(coder), out_(out) {}
  void emit_symbol(int tbl_no, int symbol) {
    const ombj::SymbolCodes& codes = coder_->derived_tbls[tbl_no]->codes;
    if (codes.size[symbol] == 0) ombj::ThrowError(ombj::kErrWriteFailed);
    out_.Put(codes.code[symbol], codes.size[symbol]);
  }
  // The symbol followed by `size` additional bits, in one write.
  void emit_symbol(int tbl_no, int symbol, uint32_t bits, int size) {
    const ombj::SymbolCodes& codes = coder_->derived_tbls[tbl_no]->codes;
    if (codes.size[symbol] == 0) ombj::ThrowError(ombj::kErrWriteFailed);
    out_.Put((codes.code[symbol] << size) | ombj::LowBits(bits, size), codes.size[symbol] + size);
  }
  void put_bits(uint32_t bits, int size) { out_.Put(ombj::LowBits(bits, size), size); }
  // Correction bits, one per byte, gathered into words of up to 24 bits.
  void emit_buffered_bits(const char* bits, unsigned count) {
    while (count > 0) {
      const unsigned n = count < 24 ? count : 24;
      uint32_t word = 0;
      for (unsigned i = 0; i < n; ++i) word = (word << 1) | static_cast<uint32_t>(bits[i] & 1);
      out_.Put(word, static_cast<int>(n));
      bits += n;
      count -= n;
    }
  }
  static constexpr bool kCountsOnly = false;

 private:
  huff_entropy_coder* coder_;
  Writer& out_;
};

// Codes the pending run of end-of-band blocks as EOBn with n low bits of
// the run, followed by the correction bits that waited for it.
template <class Emitter>
void EmitEobRun(Emitter& e, huff_entropy_coder* coder) {
  if (coder->EOBRUN <= 0) return;
  const int n = 31 - __builtin_clz(static_cast<uint32_t>(coder->EOBRUN));
  if (n)
    e.emit_symbol(coder->ac_tbl_no, n << 4, static_cast<uint32_t>(coder->EOBRUN), n);
  else
    e.emit_symbol(coder->ac_tbl_no, 0);
  coder->EOBRUN = 0;
  e.emit_buffered_bits(coder->bit_buffer, coder->BE);
  coder->BE = 0;
}

// Positions k whose |block[k]| >> al is nonzero; in `ones` those where it
// is exactly 1.
inline uint64_t PointTransformedMask(const int16_t* block, int al, uint64_t* ones) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i shift = _mm_cvtsi32_si128(al);
  uint64_t zeros = 0, equalOne = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i a[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + 2 * i + h);
      // max(v, -v) is |v| read unsigned, -32768 included.
      a[h] = _mm_srl_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), shift);
    }
    const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(a[0], zero), _mm_cmpeq_epi16(a[1], zero));
    const __m128i isOne = _mm_packs_epi16(_mm_cmpeq_epi16(a[0], one), _mm_cmpeq_epi16(a[1], one));
    zeros |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isZero))) << (16 * i);
    equalOne |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isOne))) << (16 * i);
  }
  if (ones) *ones = equalOne;
  return ~zeros;
}

// Bits Ss..Se.
inline uint64_t BandMask(int ss, int se) { return (~uint64_t{0} >> (63 - se)) & (~uint64_t{0} << ss); }

inline uint32_t Magnitude(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// DC first scan: the point-transformed DC value, differenced per component.
template <class Emitter>
void CodeDcFirst(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* const units[6],
                 int blocks, const int16_t* comp_tbl_no) {
  for (int b = 0; b < blocks; ++b) {
    const int component = blocks == 6 ? (b < 4 ? 0 : b - 3) : scan.component_index[0];
    const int32_t value = units[b][0] >> scan.Al;
    const int32_t diff = value - coder->last_dc_val[component];
    coder->last_dc_val[component] = value;
    const int size = ombj::MagnitudeCategory(diff);
    e.emit_symbol(comp_tbl_no[component], size, ombj::AdditionalBits(diff), size);
  }
}

// AC first scan of one block, with end-of-band runs across blocks. True
// when the block has nothing in the band.
template <class Emitter>
bool CodeAcFirst(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* block) {
  uint64_t nonzero = PointTransformedMask(block, scan.Al, nullptr) & BandMask(scan.Ss, scan.Se);
  const bool empty = nonzero == 0;
  int last = scan.Ss - 1;
  while (nonzero) {
    const int k = ombj::LowestBit(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    EmitEobRun(e, coder);
    while (run > 15) {
      e.emit_symbol(coder->ac_tbl_no, kZrl);
      run -= 16;
    }
    const int32_t value = block[k];
    const uint32_t magnitude = Magnitude(value) >> scan.Al;
    const int size = ombj::MagnitudeCategory(static_cast<int32_t>(magnitude));
    e.emit_symbol(coder->ac_tbl_no, (run << 4) + size, value < 0 ? ~magnitude : magnitude, size);
  }
  if (last < scan.Se) {
    ++coder->EOBRUN;
    if (coder->EOBRUN == kMaxEobRun) EmitEobRun(e, coder);
  }
  return empty;
}

// DC refinement: bit Al of every DC value of the MCU.
template <class Emitter>
void CodeDcRefine(Emitter& e, const scan_info& scan, const int16_t* const units[6], int blocks) {
  for (int b = 0; b < blocks; ++b) e.put_bits(static_cast<uint32_t>(units[b][0] >> scan.Al), 1);
}

// Bits 0 .. n - 1, n up to 64.
inline uint64_t BitsBelow(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

inline int Popcount(uint64_t bits) { return __builtin_popcountll(bits); }

// What CodeAcRefine emits, counted without walking every coefficient: in
// the stretch before each newly significant coefficient, z zeros give
// z / 16 ZRL codes and the symbol of run z % 16 (the ZRLs bring the run
// below 16 at the next coefficient, one way or another), and each
// coefficient already significant one correction bit, which goes out with
// one of them. After the last newly significant one the block joins the
// pending run with the correction bits of its rest.
template <class Emitter>
bool CountAcRefine(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* block) {
  const uint64_t band = BandMask(scan.Ss, scan.Se);
  uint64_t ones = 0;
  const uint64_t nonzero = PointTransformedMask(block, scan.Al, &ones) & band;
  ones &= band;
  const uint64_t significant = nonzero & ~ones;
  int from = scan.Ss;
  if (ones) EmitEobRun(e, coder);
  while (ones) {
    const int k = ombj::LowestBit(ones);
    ones &= ones - 1;
    const int corrections = Popcount(significant & BitsBelow(k) & ~BitsBelow(from));
    const int zeros = k - from - corrections;
    for (int n = zeros >> 4; n > 0; --n) e.emit_symbol(coder->ac_tbl_no, kZrl);
    e.emit_symbol(coder->ac_tbl_no, ((zeros & 15) << 4) + 1, 0, 1);
    e.put_bits(0, corrections);
    from = k + 1;
  }
  if (from <= scan.Se) {
    ++coder->EOBRUN;
    coder->BE += static_cast<uint32_t>(Popcount(significant & ~BitsBelow(from)));
    if (coder->EOBRUN == kMaxEobRun || coder->BE > kMaxBufferedBits) EmitEobRun(e, coder);
  }
  return nonzero == 0;
}

// AC refinement of one block (T.81 G.1.2.3): newly significant coefficients
// are coded as runs, the next bit of those already significant is buffered
// as a correction bit until the next symbol is emitted. Zero runs count
// only the coefficients that are still zero. True when the block has
// nothing in the band.
template <class Emitter>
bool CodeAcRefine(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* block) {
  if constexpr (Emitter::kCountsOnly) return CountAcRefine(e, coder, scan, block);
  const uint64_t band = BandMask(scan.Ss, scan.Se);
  uint64_t ones = 0;
  uint64_t nonzero = PointTransformedMask(block, scan.Al, &ones) & band;
  const bool empty = nonzero == 0;
  ones &= band;
  const int eob = ones ? 63 - __builtin_clzll(ones) : 0;

  int run = 0;
  unsigned correctionBits = 0;
  char* pending = coder->bit_buffer + coder->BE;
  int last = scan.Ss - 1;
  while (nonzero) {
    const int k = ombj::LowestBit(nonzero);
    nonzero &= nonzero - 1;
    run += k - last - 1;
    last = k;
    while (run > 15 && k <= eob) {
      EmitEobRun(e, coder);
      e.emit_symbol(coder->ac_tbl_no, kZrl);
      run -= 16;
      e.emit_buffered_bits(pending, correctionBits);
      pending = coder->bit_buffer;
      correctionBits = 0;
    }
    const int32_t value = block[k];
    const uint32_t magnitude = Magnitude(value) >> scan.Al;
    if (magnitude > 1) {
      if (!Emitter::kCountsOnly) pending[correctionBits] = static_cast<char>(magnitude & 1);
      ++correctionBits;
      continue;
    }
    EmitEobRun(e, coder);
    e.emit_symbol(coder->ac_tbl_no, (run << 4) + 1, value < 0 ? 0u : 1u, 1);
    e.emit_buffered_bits(pending, correctionBits);
    pending = coder->bit_buffer;
    correctionBits = 0;
    run = 0;
  }
  run += scan.Se - last;
  if (run > 0 || correctionBits > 0) {
    ++coder->EOBRUN;
    coder->BE += correctionBits;
    if (coder->EOBRUN == kMaxEobRun || coder->BE > kMaxBufferedBits) EmitEobRun(e, coder);
  }
  return empty;
}

}  // namespace

// Runs code(emitter) with the emitter of the current pass.
template <class Code>
void TNim::WithEmitter(Code code) {
  huff_entropy_coder* coder = entropy;
  if (coder->gather_statistics) {
    SymbolCounter counter(coder);
    code(counter);
    return;
  }
  WithBitWriter<false>(coder->put_buffer, coder->put_count, [&](auto& out) {
    SymbolWriter<std::remove_reference_t<decltype(out)>> writer(coder, out);
    code(writer);
  });
}

int TNim::encode_mcu_DC_first(int16_t* block) {
  const scan_info& scan = scan_script[cur_scan];
  const int blocks = scan.comps_in_scan == 3 ? 6 : 1;
  const int16_t* units[6];
  for (int b = 0; b < blocks; ++b)
    units[b] = b < 4 ? block + 64 * b : chroma_coefs + (block - coef_buffer) / 2 + 64 * (b - 4);
  WithEmitter([&](auto& e) { CodeDcFirst(e, entropy, scan, units, blocks, comp_tbl_no); });
  return 1;
}

int TNim::encode_mcu_AC_first(int16_t* block) {
  WithEmitter([&](auto& e) { CodeAcFirst(e, entropy, scan_script[cur_scan], block); });
  return 1;
}

int TNim::encode_mcu_DC_refine(int16_t* block) {
  const scan_info& scan = scan_script[cur_scan];
  const int blocks = scan.comps_in_scan == 3 ? 6 : 1;
  const int16_t* units[6];
  for (int b = 0; b < blocks; ++b)
    units[b] = b < 4 ? block + 64 * b : chroma_coefs + (block - coef_buffer) / 2 + 64 * (b - 4);
  WithEmitter([&](auto& e) { CodeDcRefine(e, scan, units, blocks); });
  return 1;
}

int TNim::encode_mcu_AC_refine(int16_t* block) {
  WithEmitter([&](auto& e) { CodeAcRefine(e, entropy, scan_script[cur_scan], block); });
  return 1;
}

void TNim::emit_eobrun(huff_entropy_coder* coder) {
  WithEmitter([&](auto& e) { EmitEobRun(e, coder); });
}

// Pads the scan's last byte with 1-bits and writes what is pending.
void TNim::pflush_bits(huff_entropy_coder* coder) {
  WithBitWriter<false>(coder->put_buffer, coder->put_count, [](auto& out) {
    out.Put(0x7F, 7);
    out.DrainBytes();
  });
  coder->put_buffer = 0;
  coder->put_count = 0;
}

void TNim::finish_pass_gather_phuff() {
  huff_entropy_coder* coder = entropy;
  const scan_info& scan = scan_script[cur_scan];
  emit_eobrun(coder);
  const bool dcScan = scan.Ss == 0;
  if (dcScan && scan.Ah != 0) return;
  bool done[4] = {false, false, false, false};
  for (int c = 0; c < scan.comps_in_scan; ++c) {
    const int t = comp_tbl_no[scan.component_index[c]];
    if (done[t]) continue;
    jpeg_gen_optimal_table(dcScan ? dc_huff_tbl[t] : ac_huff_tbl[t], coder->count_ptrs[t]);
    done[t] = true;
  }
}

void TNim::finish_pass_phuff() {
  emit_eobrun(entropy);
  pflush_bits(entropy);
}

namespace {

// One unit of a scan with the block routine of the scan's kind.
template <class Emitter>
void CodeScanUnit(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const ScanGeometry& g,
                  const int16_t* compTblNo, const int16_t* block) {
  if (scan.Ss == 0) {
    const int blocks = scan.comps_in_scan == 3 ? 6 : 1;
    const int16_t* units[6];
    for (int b = 0; b < blocks; ++b)
      units[b] = b < 4 ? block + 64 * b : g.chroma_coefs + (block - g.coef_buffer) / 2 + 64 * (b - 4);
    if (scan.Ah == 0)
      CodeDcFirst(e, coder, scan, units, blocks, compTblNo);
    else
      CodeDcRefine(e, scan, units, blocks);
  } else if (scan.Ah == 0) {
    CodeAcFirst(e, coder, scan, block);
  } else {
    CodeAcRefine(e, coder, scan, block);
  }
}

// Whether coding the block ends the pending run of end-of-band blocks: a
// nonzero coefficient in a first AC scan, a newly significant one in a
// refinement. A block that does not is one more block of the run, with
// `correctionBits` bits of the coefficients already significant, in
// `bits` (the first the highest).
inline bool EndsRun(const scan_info& scan, const int16_t* block, unsigned* correctionBits, uint64_t* bits) {
  const uint64_t band = BandMask(scan.Ss, scan.Se);
  uint64_t ones = 0;
  const uint64_t nonzero = PointTransformedMask(block, scan.Al, scan.Ah ? &ones : nullptr) & band;
  *correctionBits = 0;
  *bits = 0;
  if (scan.Ah == 0) return nonzero != 0;
  if (ones & band) return true;
  *correctionBits = static_cast<unsigned>(__builtin_popcountll(nonzero));
  uint64_t word = 0;
  for (uint64_t left = nonzero; left; left &= left - 1)
    word = word << 1 | ((Magnitude(block[ombj::LowestBit(left)]) >> scan.Al) & 1);
  *bits = word;
  return false;
}

// `blocks` more blocks without correction bits join the pending run; it is
// flushed each time it reaches the longest run, as block by block.
template <class Emitter>
void AddEndOfBandBlocks(Emitter& e, huff_entropy_coder* coder, int64_t blocks) {
  while (blocks > 0) {
    const int64_t room = kMaxEobRun - coder->EOBRUN;
    const int64_t n = blocks < room ? blocks : room;
    coder->EOBRUN += static_cast<int32_t>(n);
    blocks -= n;
    if (coder->EOBRUN == kMaxEobRun) EmitEobRun(e, coder);
  }
}

// The Huffman tables of one scan (DC or AC by the scan), from the counts
// of all its bands; the codes take the counts' place once the tables are
// built.
struct ScanTables {
  HUFF_TBL tables[2];
  bool built[2];
  union {
    int32_t counts[2][257];
    d_derived_tbl derived[2];
  };
};

// One band (kBandMcuRows MCU rows) of one scan: what the statistics job
// learns of it for the output job, and where its coded bytes sit at the
// end. Each job codes the band on a worker by a coder of its own (a
// BandCoder) that starts with no pending run. The counting starts a DC
// first scan from zero predictors; the output job codes the band's first
// differences from the predictors the previous band leaves.
//
// In an AC scan the band's blocks before its first block that ends a run
// are not coded by the band: they extend the run coming from the bands
// before, so the calling thread adds them to that run (with their
// correction bits) and flushes it, as the one-thread coder does at that
// block. From that block on the coding does not depend on what came
// before; the run pending at the band's end (the coder's EOBRUN, BE and
// correction bits) goes on into the next band the same way.
struct ScanBand {
  int64_t leadingBlocks;       // before the first block that ends a run
  uint64_t leadingCorrectionBits;
  bool endsRun;                // such a block exists
  uint64_t partSymbols;        // AC scans: the symbols of the band's own part
  int32_t endRun;              // AC scans: the run pending after the band's part
  uint32_t endCorrectionBits;  // with as many correction bits
  // DC first scans: the predictors at the band's first MCU, its first
  // values and its last ones (point-transformed, by component).
  int32_t dcPredictors[3];
  int32_t dcFirst[3];
  int32_t dcLast[3];
  uint64_t maxBits;            // the band's own part takes at most this many
  // The runs joined before the band's part (joinBits) and the part
  // (partBits) as plain bits, at `wordsAt` words into the band's words.
  uint64_t joinBits, partBits;
  uint64_t wordsAt;
  // Both as they sit in the output from a byte that has `phase` bits
  // pending.
  int phase;
  const uint8_t* base;  // at `offset` from there
  uint64_t offset;
  ombj::BandBytes coded;
};


int64_t Words(uint64_t bits) { return static_cast<int64_t>((bits + 31) / 32); }

// A band's coder for one scan while a job codes the band; the output job
// writes the band's part as plain bits into `words`.
struct BandCoder {
  huff_entropy_coder coder;
  char correctionBits[kCorrectionBitsSize];
  int32_t counts[2][257];
  uint32_t* words;
  ombj::WordBitWriter out;  // made in place by the output job
  uint64_t bits;
};

// The rows of band `band`.
struct BandRows {
  int32_t first, end;
};

BandRows RowsOf(const ScanGeometry& g, int band) {
  const int32_t first = band * ombj::kBandMcuRows;
  const int32_t end = first + ombj::kBandMcuRows;
  return BandRows{first, end < McuRows(g) ? end : McuRows(g)};
}

// The point-transformed first DC values of MCU `mcu` of an interleaved
// (or gray) DC first scan, by component.
void FirstDcValues(const scan_info& scan, const ScanGeometry& g, int64_t mcu, int32_t* values) {
  const int64_t at = mcu - static_cast<int64_t>(McuColumns(g)) * g.firstRow;
  if (g.is_gray) {
    values[0] = g.coef_buffer[64 * at] >> scan.Al;
    return;
  }
  values[0] = g.coef_buffer[256 * at] >> scan.Al;  // Y0
  values[1] = g.chroma_coefs[128 * at] >> scan.Al;
  values[2] = g.chroma_coefs[128 * at + 64] >> scan.Al;
}

// A band of a DC first scan counted from zero predictors: moves the counts
// (and additional bits) of its first difference of each component, the
// value `first` itself, to those from `predictors`.
void RecountFirstDc(BandCoder& band, const scan_info& scan, bool gray, const int16_t* compTblNo, const int32_t* first,
                    const int32_t* predictors) {
  const int components = gray ? 1 : scan.comps_in_scan;
  for (int c = 0; c < components; ++c) {
    const int component = scan.component_index[c];
    if (predictors[component] == 0) continue;
    const int32_t value = first[component];
    const int counted = ombj::MagnitudeCategory(value);
    const int size = ombj::MagnitudeCategory(value - predictors[component]);
    int32_t* counts = band.counts[compTblNo[component]];
    --counts[counted];
    ++counts[size];
    band.coder.extra_bits += static_cast<uint64_t>(size);
    band.coder.extra_bits -= static_cast<uint64_t>(counted);
  }
}

// Points a coder at the scan's tables (and counts) and clears its run.
void StartCoder(huff_entropy_coder* coder, const scan_info& scan, const int16_t* compTblNo, ScanTables& tables,
                char* bits, int32_t (*counts)[257]) {
  std::memset(coder, 0, sizeof *coder);
  coder->bit_buffer = bits;
  for (int t = 0; t < 2; ++t) {
    coder->count_ptrs[t] = counts[t];
    coder->derived_tbls[t] = &tables.derived[t];
  }
  coder->ac_tbl_no = compTblNo[scan.component_index[0]];
}

// The counting pass of the band coder: each symbol is counted and kept
// with its bits in the band's store, from which the output pass codes it.
class SymbolRecorder {
 public:
  SymbolRecorder(huff_entropy_coder* coder, ombj::ScanSymbolWriter& out, bool refinement)
      : coder_(coder), out_(out), refinement_(refinement) {}
  void emit_symbol(int tbl_no, int symbol) {
    ++coder_->count_ptrs[tbl_no][symbol];
    out_.Put(symbol, 0, 0);
  }
  void emit_symbol(int tbl_no, int symbol, uint32_t bits, int size) {
    ++coder_->count_ptrs[tbl_no][symbol];
    coder_->extra_bits += static_cast<uint64_t>(size);
    // A refinement's newly significant coefficient waits for its
    // correction bits, which go in with its sign.
    if (refinement_ && (symbol & 15) == 1) {
      refined_ = symbol;
      sign_ = bits;
      return;
    }
    out_.Put(symbol, ombj::LowBits(bits, size), size);
  }
  // Only DC refinements put bits without a symbol, one a block.
  void put_bits(uint32_t bits, int size) {
    coder_->extra_bits += static_cast<uint64_t>(size);
    out_.Byte(bits & 1);
  }
  // Every symbol of a refinement is followed by its correction bits, if
  // none; a first AC scan has none.
  void emit_buffered_bits(const char* bits, unsigned count) {
    coder_->extra_bits += count;
    if (!refinement_) return;
    if (refined_ >= 0) {
      out_.RefinedSymbol(refined_, sign_, bits, count);
      refined_ = -1;
    } else {
      out_.CorrectionBits(bits, count);
    }
  }
  static constexpr bool kCountsOnly = false;

 private:
  huff_entropy_coder* coder_;
  ombj::ScanSymbolWriter& out_;
  bool refinement_;
  int refined_ = -1;  // the symbol waiting for its correction bits
  uint32_t sign_ = 0;
};

// Counts and records the band's own part within MCU rows `rows` of the
// band, going on from the rows before. The leading blocks of an AC scan
// are counted for the join, and a refinement's keep their correction bits.
void CountBandRows(huff_entropy_coder* coder, ScanBand& band, const scan_info& scan, const ScanGeometry& g,
                   const int16_t* compTblNo, BandRows rows, ombj::SymbolStore& store) {
  ombj::ScanSymbolWriter out(store);
  SymbolRecorder e(coder, out, scan.Ah != 0);
  if (scan.Ss == 0) {
    ForEachScanUnit(g, scan, rows.first, rows.end, [&](const int16_t* block) {
      out.ReserveUnit();
      CodeScanUnit(e, coder, scan, g, compTblNo, block);
    });
    return;
  }
  ForEachScanUnit(g, scan, rows.first, rows.end, [&](const int16_t* block) {
    out.ReserveUnit();
    if (!band.endsRun) {
      unsigned correctionBits;
      uint64_t bits;
      if (!EndsRun(scan, block, &correctionBits, &bits)) {
        ++band.leadingBlocks;
        band.leadingCorrectionBits += correctionBits;
        if (scan.Ah != 0) out.LeadingBlock(bits, static_cast<int>(correctionBits));
        return;
      }
      band.endsRun = true;
    }
    if (scan.Ah == 0)
      CodeAcFirst(e, coder, scan, block);
    else
      CodeAcRefine(e, coder, scan, block);
  });
}

// The value whose additional bits (`size` of them) are `bits`.
inline int32_t ValueOfBits(uint32_t bits, int size) {
  if (size == 0) return 0;
  bits = ombj::LowBits(bits, size);
  return bits >> (size - 1) ? static_cast<int32_t>(bits) : static_cast<int32_t>(bits) - ((int32_t{1} << size) - 1);
}

// Codes the band's own part of a scan from its store as the counting
// recorded it, except the first difference of each component in a DC
// first scan, which the counting took from a zero predictor: that comes
// from the true one. Leaves the run pending after the part in `coder`.
void CodeBandFromStore(ombj::WordBitWriter& out, huff_entropy_coder* coder, const ScanBand& band,
                       const scan_info& scan, const ScanGeometry& g, const int16_t* compTblNo, BandRows rows,
                       const ombj::SymbolStore& store) {
  ombj::ScanSymbolReader in(store);
  SymbolWriter<ombj::WordBitWriter> writer(coder, out);
  auto code = [&](int table, uint32_t symbol, uint32_t bits, int size) {
    writer.emit_symbol(table, static_cast<int>(symbol), bits, size);
  };
  if (scan.Ss == 0) {
    const int64_t mcus = static_cast<int64_t>(rows.end - rows.first) * McuColumns(g);
    const int blocks = scan.comps_in_scan == 3 ? 6 : 1;
    if (scan.Ah != 0) {
      for (int64_t mcu = 0; mcu < mcus; ++mcu) {
        in.Next();
        for (int b = 0; b < blocks; ++b) out.Put(in.Byte(), 1);
      }
      return;
    }
    for (int64_t mcu = 0; mcu < mcus; ++mcu) {
      in.Next();
      for (int b = 0; b < blocks; ++b) {
        const int component = blocks == 6 ? (b < 4 ? 0 : b - 3) : scan.component_index[0];
        int size;
        const uint32_t word = in.Symbol(true, &size);
        uint32_t symbol = word & 0xFF;
        uint32_t bits = word >> 8;
        if (mcu == 0 && (b == 0 || b >= 4)) {
          const int32_t diff = ValueOfBits(bits, size) - band.dcPredictors[component];
          size = ombj::MagnitudeCategory(diff);
          symbol = static_cast<uint32_t>(size);
          bits = ombj::AdditionalBits(diff);
        }
        code(compTblNo[component], symbol, bits, size);
      }
    }
    return;
  }
  const bool refinement = scan.Ah != 0;
  if (refinement)
    for (int64_t i = 0; i < band.leadingBlocks; ++i) {
      in.Next();
      in.Skip((in.Byte() + 7) / 8);
    }
  auto put = [&](uint32_t bits, int n) { out.Put(bits, n); };
  for (uint64_t i = 0; i < band.partSymbols; ++i) {
    in.Next();
    if (refinement && in.NextIsRefined()) {
      unsigned count;
      const uint32_t word = in.RefinedSymbol(&count);
      code(coder->ac_tbl_no, word & 0xFF, word >> 8, 1);
      in.PackedBits(count, put);
      continue;
    }
    int size;
    const uint32_t word = in.Symbol(false, &size);
    code(coder->ac_tbl_no, word & 0xFF, word >> 8, size);
    if (refinement) in.PackedBits(in.CorrectionCount(), put);
  }
  coder->EOBRUN = band.endRun;
  coder->BE = band.endCorrectionBits;
  if (coder->BE) {
    in.Next();
    in.Unpack(coder->bit_buffer, coder->BE);
  }
}

// What the one-thread coder emits of an AC scan between the band's own
// part and the one before: `carry` holds the run pending before the band;
// the band's leading blocks join it, and the band's first block that ends
// a run flushes it. Afterwards `carry` holds the run pending after the
// band, which `coder` left. Reads the band's leading blocks from its store.
template <class Emitter>
void JoinBand(Emitter& e, huff_entropy_coder* carry, const huff_entropy_coder& coder, const ScanBand& band,
              const ombj::SymbolStore& store) {
  if (band.leadingCorrectionBits == 0) {
    AddEndOfBandBlocks(e, carry, band.leadingBlocks);
  } else {
    // Correction bits may fill the buffer and flush the run on the way:
    // block by block, as CodeAcRefine takes a block without a newly
    // significant coefficient.
    ombj::ScanSymbolReader in(store);
    for (int64_t i = 0; i < band.leadingBlocks; ++i) {
      in.Next();
      const unsigned count = in.Byte();
      in.Unpack(carry->bit_buffer + carry->BE, count);
      ++carry->EOBRUN;
      carry->BE += count;
      if (carry->EOBRUN == kMaxEobRun || carry->BE > kMaxBufferedBits) EmitEobRun(e, carry);
    }
  }
  if (!band.endsRun) return;
  EmitEobRun(e, carry);
  carry->EOBRUN = coder.EOBRUN;
  carry->BE = coder.BE;
  std::memcpy(carry->bit_buffer, coder.bit_buffer, coder.BE);
}

// The most bits JoinBand emits: every correction bit, the carried ones
// included, and runs of up to 30 bits of symbol and length. A run is
// flushed each time it reaches the longest run, each time more than
// kMaxBufferedBits correction bits wait (which all go with it), and when
// the band's part begins; one more for the run carried in.
uint64_t MaxJoinBits(const ScanBand& band) {
  const uint64_t correctionBits = band.leadingCorrectionBits + kCorrectionBitsSize;
  const uint64_t runs = static_cast<uint64_t>(band.leadingBlocks) / kMaxEobRun + correctionBits / (kMaxBufferedBits + 1) + 3;
  return 30 * runs + correctionBits;
}

// Frees the zeroed records of a write on the pool.
struct Records {
  void* block;
  ~Records() { std::free(block); }
};

// The memory of a write on the pool beside its records, freed however the
// write ends: a working block per band while a job codes it, the calling
// thread's staging block for the runs joined into a band, and per band a
// block of its words and one of its bytes.
class BandBlocks {
 public:
  explicit BandBlocks(int bands) : bands_(bands) {
    slots_ = AllocateZeroed<Slot>(static_cast<size_t>(bands));
    if (!slots_) ombj::ThrowError(ombj::kErrNoMemory);
  }
  ~BandBlocks() {
    for (int b = 0; b < bands_; ++b) {
      ombj::FreeShared(slots_[b].working);
      ombj::FreeShared(slots_[b].words);
      ombj::FreeShared(slots_[b].bytes);
    }
    ombj::FreeShared(staging_);
    std::free(slots_);
  }
  BandBlocks(const BandBlocks&) = delete;
  BandBlocks& operator=(const BandBlocks&) = delete;

  // Band b's working block of `bytes` bytes, on its worker.
  void* TakeWorking(int b, uint64_t bytes) { return slots_[b].working = Allocate(bytes); }
  void* Working(int b) const { return slots_[b].working; }
  void GiveWorking(int b) {
    ombj::FreeShared(slots_[b].working);
    slots_[b].working = nullptr;
  }
  // The staging block, at least `bytes` long, on the calling thread.
  uint8_t* Staging(uint64_t bytes) {
    if (bytes > stagingBytes_) {
      ombj::FreeShared(staging_);
      staging_ = nullptr;
      stagingBytes_ = 0;
      staging_ = static_cast<uint8_t*>(Allocate(bytes));
      stagingBytes_ = bytes;
    }
    return staging_;
  }
  // Band b's block of `words` words, on the calling thread.
  uint32_t* Words(int b, int64_t words) {
    return static_cast<uint32_t*>(slots_[b].words = Allocate(4 * static_cast<uint64_t>(words)));
  }
  const uint32_t* WordsOf(int b) const { return static_cast<const uint32_t*>(slots_[b].words); }
  // Room of `bytes` bytes for band b's bytes; after the output job, on band
  // b's worker.
  uint8_t* BytesRoom(int b, uint64_t bytes) { return static_cast<uint8_t*>(slots_[b].bytes = Allocate(bytes)); }
  // Band b's `used` bytes are made: its words are no longer needed, and its
  // bytes move to a block of their size.
  const uint8_t* Made(int b, uint64_t used) {
    Slot& slot = slots_[b];
    ombj::FreeShared(slot.words);
    slot.words = nullptr;
    void* exact = Allocate(used);
    std::memcpy(exact, slot.bytes, used);
    ombj::FreeShared(slot.bytes);
    slot.bytes = exact;
    return static_cast<const uint8_t*>(exact);
  }

 private:
  struct Slot {
    void* working;
    void* words;
    void* bytes;
  };

  static void* Allocate(uint64_t bytes) {
    void* block = ombj::AllocateShared(bytes ? bytes : 1);
    if (!block) ombj::ThrowError(ombj::kErrNoMemory);
    return block;
  }

  int bands_;
  Slot* slots_;
  uint8_t* staging_ = nullptr;
  uint64_t stagingBytes_ = 0;
};

}  // namespace

// The scans of the script on the worker pool, band by band. An item is a
// band of every scan, taken MCU row by MCU row through all the scans, so
// that each row's blocks come from memory once for the whole script.
//
// The first job counts: with a source, the transform's, each strip right
// after its quantization; otherwise a job of its own. It keeps every
// symbol it counts, with its bits, in a store per band and scan
// (progressive_symbols.h), and the band's first and last DC values, so
// that nothing after it reads a coefficient: without a preview the strips
// are transformed into buffers of their own and no coefficient buffer is
// made. The calling thread, taking the bands in order, sets each band's
// DC predictors, sums each scan's counts, adds the symbols of the runs
// that cross bands, and after the last band builds the tables. The second
// job codes each band's part of every scan from its stores as plain bits
// into a working block of the band; the calling thread, again in band
// order, codes each scan's runs that cross into the band, frees the
// band's stores, and moves the runs and the band's bits into a block of
// their own. Then the bit offset of
// every band in its scan is known: the third job stuffs each band's bits
// into bytes as they will sit in the output from the bit where the scan's
// band before ends. At the end the calling thread writes each scan's
// header and its bands' bytes in order. The progress steps twice per
// scan, from the calling thread, spread over the bands of the first two
// jobs (after the transform's and the quantization's steps when the
// counting went with the transform).
void TNim::ProgressiveScansOnPool(int height, int width, int first, int last, ombj::StripSource* source) {
  InitProgrScript();
  // Without a preview nothing reads the coefficients after the counting:
  // the source's transform puts each strip into a buffer of its own
  // thread's. Otherwise it fills the coefficient buffer.
  const bool coefficientsOutlive = preview_bits != nullptr;
  const bool ownStrips = source && !coefficientsOutlive;
  if (!ownStrips) RequireCoefficients();
  const ScanGeometry g{coef_buffer, chroma_coefs, is_gray, image_width, image_height, height, width};
  const int bandCount = (McuRows(g) + ombj::kBandMcuRows - 1) / ombj::kBandMcuRows;
  const int scans = num_scans;
  const int64_t mcusPerRow = McuColumns(g);

  // All records are made here on the calling thread, like the one-thread
  // coder's state, and fail as it does.
  struct Carry {
    huff_entropy_coder coder;
    char bits[kCorrectionBitsSize];
  };
  Records tablesBlock{AllocateZeroed<ScanTables>(static_cast<size_t>(scans))};
  Records bandsBlock{AllocateZeroed<ScanBand>(static_cast<size_t>(scans) * bandCount)};
  Records carryBlock{AllocateZeroed<Carry>(static_cast<size_t>(scans))};
  Records slotsBlock{AllocateZeroed<int>(static_cast<size_t>(bandCount))};
  if (!tablesBlock.block || !bandsBlock.block || !carryBlock.block || !slotsBlock.block)
    ombj::ThrowError(ombj::kErrNoMemory);
  ScanTables* tables = static_cast<ScanTables*>(tablesBlock.block);
  ScanBand* bands = static_cast<ScanBand*>(bandsBlock.block);
  Carry* carries = static_cast<Carry*>(carryBlock.block);
  BandBlocks blocks(bandCount);
  // What the counting emits, per band and scan, for the output job.
  ombj::BandStores stores(scans * bandCount);
  auto storeOf = [&](int b, int s) -> ombj::SymbolStore& { return stores[b * scans + s]; };
  // Per scan, the first chunk of a band's store, from a band counted
  // before; read on any worker.
  std::atomic<int32_t> firstChunk[sizeof scan_script / sizeof scan_script[0]];
  for (auto& bytes : firstChunk) bytes.store(ombj::ScanSymbolWriter::kFirstChunkBytes, std::memory_order_relaxed);
  // Made when its steps begin: a pacer reads the percent it starts from.
  std::optional<ombj::ProgressPacer> pacer;
  // The `scans` steps of a job, spread over its bands.
  auto stepsAfter = [&](int b) {
    if (!pacer) pacer.emplace(last - first, 2 * scans, 1);
    for (int k = (b + 1) * scans / bandCount - b * scans / bandCount; k > 0; --k) pacer->Tick();
  };

  auto acScan = [&](int s) { return scan_script[s].Ss != 0; };
  auto dcFirstScan = [&](int s) { return scan_script[s].Ss == 0 && scan_script[s].Ah == 0; };
  auto bandOf = [&](int s, int b) -> ScanBand& { return bands[static_cast<size_t>(s) * bandCount + b]; };
  auto carryOf = [&](int s) {
    Carry& c = carries[s];
    StartCoder(&c.coder, scan_script[s], comp_tbl_no, tables[s], c.bits, tables[s].counts);
    return &c.coder;
  };
  // Starts the coders of band b of every scan in its working block.
  auto startBand = [&](int b) {
    BandCoder* coders = static_cast<BandCoder*>(blocks.Working(b));
    for (int s = 0; s < scans; ++s)
      StartCoder(&coders[s].coder, scan_script[s], comp_tbl_no, tables[s], coders[s].correctionBits, coders[s].counts);
  };
  // Counts and records MCU row `row` of band b in every scan, its blocks
  // as `strip` places them. The DC first scans start from zero
  // predictors, as the band before may not be quantized yet.
  auto countRow = [&](int b, int32_t row, const ScanGeometry& strip) {
    BandCoder* coders = static_cast<BandCoder*>(blocks.Working(b));
    const bool bandStart = row == RowsOf(g, b).first;
    for (int s = 0; s < scans; ++s) {
      ScanBand& band = bandOf(s, b);
      if (bandStart && dcFirstScan(s)) FirstDcValues(scan_script[s], strip, mcusPerRow * row, band.dcFirst);
      CountBandRows(&coders[s].coder, band, scan_script[s], strip, comp_tbl_no, BandRows{row, row + 1}, storeOf(b, s));
    }
  };
  auto startCounting = [&](int b) {
    BandCoder* coders = static_cast<BandCoder*>(blocks.TakeWorking(b, sizeof(BandCoder) * scans));
    for (int s = 0; s < scans; ++s) {
      std::memset(coders[s].counts, 0, sizeof coders[s].counts);
      ScanBand& band = bandOf(s, b);
      band.leadingBlocks = 0;
      band.leadingCorrectionBits = 0;
      band.endsRun = false;
      storeOf(b, s).chunkBytes = firstChunk[s].load(std::memory_order_relaxed);
    }
    startBand(b);
  };
  // In band order on the calling thread, once band b is counted: its DC
  // predictors and the first DC differences they change, the counts
  // summed, the runs crossing into the band counted; after the last band
  // the tables.
  auto joinCounts = [&](int b) {
    BandCoder* coders = static_cast<BandCoder*>(blocks.Working(b));
    for (int s = 0; s < scans; ++s) {
      ScanBand& band = bandOf(s, b);
      const huff_entropy_coder& coder = coders[s].coder;
      if (dcFirstScan(s)) {
        // The counting ends with the band's last values as predictors.
        std::memcpy(band.dcLast, coder.last_dc_val, sizeof band.dcLast);
        static const int32_t kNone[3] = {0, 0, 0};
        std::memcpy(band.dcPredictors, b == 0 ? kNone : bandOf(s, b - 1).dcLast, sizeof band.dcPredictors);
        RecountFirstDc(coders[s], scan_script[s], is_gray, comp_tbl_no, band.dcFirst, band.dcPredictors);
      }
      // The run pending after the band's part, and its correction bits.
      band.endRun = coder.EOBRUN;
      band.endCorrectionBits = coder.BE;
      if (coder.BE) {
        ombj::ScanSymbolWriter out(storeOf(b, s));
        out.ReserveUnit();
        out.Packed(coder.bit_buffer, coder.BE);
      }
      storeOf(b, s).Close();
      uint64_t used = 0;
      for (const ombj::SymbolChunk* chunk = storeOf(b, s).first; chunk; chunk = chunk->next) used += chunk->used;
      firstChunk[s].store(ombj::ScanSymbolWriter::FirstChunkBytes(used), std::memory_order_relaxed);
    }
    for (int s = 0; s < scans; ++s) {
      const scan_info& scan = scan_script[s];
      ScanTables& t = tables[s];
      ScanBand& band = bandOf(s, b);
      huff_entropy_coder* carry = b == 0 ? carryOf(s) : &carries[s].coder;
      uint64_t symbols = 0;
      for (int table = 0; table < 2; ++table)
        for (int symbol = 0; symbol < 257; ++symbol) {
          t.counts[table][symbol] += coders[s].counts[table][symbol];
          symbols += static_cast<uint64_t>(coders[s].counts[table][symbol]);
        }
      // The output job emits the same symbols and bits; no code is
      // longer than 16 bits.
      band.maxBits = 16 * symbols + coders[s].coder.extra_bits;
      band.partSymbols = symbols;
      SymbolCounter counter(carry);
      if (acScan(s)) JoinBand(counter, carry, coders[s].coder, band, storeOf(b, s));
      if (b < bandCount - 1) continue;
      EmitEobRun(counter, carry);
      const bool dcScan = scan.Ss == 0;
      if (dcScan && scan.Ah != 0) continue;
      for (int c = 0; c < scan.comps_in_scan; ++c) {
        const int table = comp_tbl_no[scan.component_index[c]];
        if (t.built[table]) continue;
        jpeg_gen_optimal_table(t.tables[table], t.counts[table]);
        t.built[table] = true;
      }
      // Every table from the counts before the codes overwrite them.
      for (int table = 0; table < 2; ++table) {
        d_derived_tbl* derived = &t.derived[table];
        if (t.built[table]) jpeg_make_c_derived_tbl(&t.tables[table], &derived);
      }
    }
    blocks.GiveWorking(b);
  };

  if (source) {
    // Each strip is counted right after its quantization, while its blocks
    // are in the cache.
    ombj::StripBuffers strips(ownStrips ? static_cast<uint64_t>(mcusPerRow * (mcu_y_step + mcu_c_step)) : 0);
    auto hook = MakeOwnStripCalls(
        [&](int b, int64_t strip, int16_t* own) {
          ScanGeometry at = g;
          if (own) {
            // The strip's blocks from its buffer's start.
            at.coef_buffer = own;
            at.chroma_coefs = is_gray ? nullptr : own + mcusPerRow * mcu_y_step;
            at.firstRow = static_cast<int32_t>(strip);
            ForEachMcuBlock(at.coef_buffer, at.chroma_coefs, mcu_y_step, mcu_c_step, is_gray, 0, mcusPerRow,
                            [this](int16_t* block, int table) { QuntizeDCTBlock(block, quant_tbl[table]); });
          } else {
            QuantizeMcus(strip * mcusPerRow, (strip + 1) * mcusPerRow);
          }
          if (strip == RowsOf(g, b).first) startCounting(b);
          countRow(b, static_cast<int32_t>(strip), at);
        },
        joinCounts, ownStrips ? &strips : nullptr, static_cast<int*>(slotsBlock.block));
    source->Make(hook);
    for (int b = 0; b < bandCount; ++b) stepsAfter(b);  // the statistics passes
  } else {
    plat::RunBands(
        bandCount,
        [&](int b) {
          startCounting(b);
          const BandRows rows = RowsOf(g, b);
          for (int32_t row = rows.first; row < rows.end; ++row) countRow(b, row, g);
        },
        [&](int b) {
          joinCounts(b);
          stepsAfter(b);  // the statistics passes
        });
  }

  // The bits each scan's bands so far leave pending in their last byte.
  int phases[sizeof scan_script / sizeof scan_script[0]] = {};
  plat::RunBands(
      bandCount,
      [&](int b) {
        uint64_t words = 0;
        for (int s = 0; s < scans; ++s) words += bandOf(s, b).maxBits / 32 + 1;
        uint8_t* block = static_cast<uint8_t*>(blocks.TakeWorking(b, sizeof(BandCoder) * scans + 4 * words));
        BandCoder* coders = reinterpret_cast<BandCoder*>(block);
        uint32_t* next = reinterpret_cast<uint32_t*>(block + sizeof(BandCoder) * scans);
        for (int s = 0; s < scans; ++s) {
          coders[s].words = next;
          new (&coders[s].out) ombj::WordBitWriter(next);
          next += bandOf(s, b).maxBits / 32 + 1;
        }
        startBand(b);
        const BandRows rows = RowsOf(g, b);
        for (int s = 0; s < scans; ++s)
          CodeBandFromStore(coders[s].out, &coders[s].coder, bandOf(s, b), scan_script[s], g, comp_tbl_no, rows,
                            storeOf(b, s));
        for (int s = 0; s < scans; ++s) {
          coders[s].bits = coders[s].out.BitsSince(coders[s].words);
          coders[s].out.Finish();
        }
      },
      [&](int b) {
        BandCoder* coders = static_cast<BandCoder*>(blocks.Working(b));
        // The runs that cross into the band first, from its leading blocks'
        // stored correction bits.
        uint64_t room = 0;
        for (int s = 0; s < scans; ++s)
          if (acScan(s)) room += 4 * static_cast<uint64_t>(Words(MaxJoinBits(bandOf(s, b))));
        uint32_t* const joins = reinterpret_cast<uint32_t*>(blocks.Staging(room));
        uint32_t* next = joins;
        int64_t words = 0;
        for (int s = 0; s < scans; ++s) {
          ScanBand& band = bandOf(s, b);
          band.joinBits = 0;
          if (acScan(s)) {
            huff_entropy_coder* carry = b == 0 ? carryOf(s) : &carries[s].coder;
            ombj::WordBitWriter out(next);
            SymbolWriter<ombj::WordBitWriter> writer(carry, out);
            JoinBand(writer, carry, coders[s].coder, band, storeOf(b, s));
            band.joinBits = out.BitsSince(next);
            out.Finish();
            next += Words(band.joinBits);
          }
          band.partBits = coders[s].bits;
          band.wordsAt = static_cast<uint64_t>(words);
          words += Words(band.joinBits) + Words(band.partBits);
          band.phase = phases[s];
          phases[s] = static_cast<int>((phases[s] + band.joinBits + band.partBits) % 8);
        }
        uint32_t* home = blocks.Words(b, words);
        const uint32_t* join = joins;
        for (int s = 0; s < scans; ++s) {
          const ScanBand& band = bandOf(s, b);
          uint32_t* at = home + band.wordsAt;
          if (band.joinBits) std::memcpy(at, join, 4 * static_cast<size_t>(Words(band.joinBits)));
          if (band.partBits) std::memcpy(at + Words(band.joinBits), coders[s].words, 4 * static_cast<size_t>(Words(band.partBits)));
          join += Words(band.joinBits);
        }
        blocks.GiveWorking(b);
        for (int s = 0; s < scans; ++s) storeOf(b, s).Release();
        stepsAfter(b);  // the output passes
      });

  // Every band's bits into bytes, stuffed, as they sit in the output from
  // the bit where the scan's band before ends.
  plat::RunBands(
      bandCount,
      [&](int b) {
        uint64_t room = 0;
        for (int s = 0; s < scans; ++s) {
          const ScanBand& band = bandOf(s, b);
          room += ombj::StuffedCapacity(band.phase, band.joinBits + band.partBits);
        }
        uint8_t* bytes = blocks.BytesRoom(b, room);
        const uint32_t* words = blocks.WordsOf(b);
        uint64_t used = 0;
        for (int s = 0; s < scans; ++s) {
          ScanBand& band = bandOf(s, b);
          const uint64_t capacity = ombj::StuffedCapacity(band.phase, band.joinBits + band.partBits);
          if (capacity > INT32_MAX) ombj::ThrowError(ombj::kErrNoMemory);
          band.coded = ombj::CodeAtPhase(bytes + used, static_cast<int32_t>(capacity), band.phase, [&](auto& out) {
            const uint32_t* at = words + band.wordsAt;
            ombj::AppendWords(out, at, band.joinBits);
            ombj::AppendWords(out, at + Words(band.joinBits), band.partBits);
          });
          band.offset = used;
          used += static_cast<uint64_t>(band.coded.bytes);
        }
        const uint8_t* base = blocks.Made(b, used);
        for (int s = 0; s < scans; ++s) bandOf(s, b).base = base;
      },
      [](int) {});

  uint32_t putBuffer = 0;
  int putCount = 0;
  auto put = [&](auto code) { WithBitWriter<true>(putBuffer, putCount, code); };
  for (int s = 0; s < scans; ++s) {
    const scan_info& scan = scan_script[s];
    for (int t = 0; t < 2; ++t)
      if (tables[s].built[t]) (scan.Ss == 0 ? dc_huff_tbl[t] : ac_huff_tbl[t]) = tables[s].tables[t];
    cur_scan = s;
    WriteProgrScanHeader();
    for (int b = 0; b < bandCount; ++b) {
      const ScanBand& band = bandOf(s, b);
      // Each band starts where the one before ended, or the bytes would be wrong.
      if (putCount != band.phase) ombj::ThrowError(ombj::kErrWriteFailed);
      ombj::AppendAtPhase(
          band.base + band.offset, band.phase, band.coded,
          [&](uint32_t code, int size) { put([&](auto& out) { out.Put(code, size); }); },
          [&](const uint8_t* bytes, size_t n) { PutBytes(bytes, n); });
    }
    huff_entropy_coder* carry = &carries[s].coder;
    put([&](auto& out) {
      SymbolWriter<std::remove_reference_t<decltype(out)>> writer(carry, out);
      EmitEobRun(writer, carry);
      out.Put(0x7F, 7);  // padding to the byte, as pflush_bits
    });
    putBuffer = 0;
    putCount = 0;
  }
}

// Appends bytes through the output buffer, which goes to the stream each
// time it is full, as the bit writer hands it over.
void TNim::PutBytes(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (count >= bufSize) flush_bytes();
    const size_t room = static_cast<size_t>(bufSize - count);
    const size_t k = n < room ? n : room;
    std::memcpy(outBuf + count, bytes, k);
    count += static_cast<int32_t>(k);
    bytes += k;
    n -= k;
  }
}
