// The progressive coder (T.81 Annex G, Huffman coding): all blocks are
// quantized once with absolute DC values, then every scan of the script is
// run twice over them, first counting symbols, then coding with the optimal
// tables built from those counts and written just before the scan's SOS.
//
// The routines follow the structure of the reference progressive Huffman
// encoder, except that blocks are read in zigzag storage order, there are no
// restart intervals, and the two passes of a scan follow each other.
//
// Each block routine is written once over an emitter: the statistics pass
// counts symbols, the output pass writes their codes. A block's nonzero
// coefficients after the point transform come from one bit mask, so the
// routines jump from one to the next.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "encoder/bands.h"
#include "encoder/entropy_common.h"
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

}  // namespace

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

void TNim::WriteProgrJPEG(int first, int last) { WriteProgrJPEG(first, last, false); }

// Quantizes every block of MCUs [first, end) in place; the DC values stay
// absolute.
void TNim::QuantizeMcus(int64_t first, int64_t end) {
  const int blocksPerMcu = is_gray ? 1 : 6;
  for (int64_t mcu = first; mcu < end; ++mcu)
    for (int b = 0; b < blocksPerMcu; ++b) {
      int16_t* block = b < 4 ? coef_buffer + mcu * mcu_y_step + 64 * b : chroma_coefs + mcu * mcu_c_step + 64 * (b - 4);
      QuntizeDCTBlock(block, quant_tbl[b < 4 ? 0 : 1]);
    }
}

// With `quantized`, the transform has quantized the blocks already (strip
// by strip, while they were in the cache); the progress steps of the
// quantization still come first.
void TNim::WriteProgrJPEG(int first, int last, bool quantized) {
  const int span = last - first;
  const int quantizeSpan = span / 3;
  const int64_t total = static_cast<int64_t>(padded_width) * padded_height;
  const int32_t mcusPerRow = padded_width / (is_gray ? 8 : 16);
  const ombj::BandGrid bands(total / mcu_y_step, ombj::kBandMcuRows * static_cast<int64_t>(mcusPerRow));
  ombj::ProgressPacer pacer(quantizeSpan, total, mcu_y_step);
  auto steps = [&](int band) {
    for (int64_t mcu = bands.First(band); mcu < bands.End(band); ++mcu) pacer.Tick();
  };
  if (quantized) {
    for (int band = 0; band < bands.count(); ++band) steps(band);
  } else {
    plat::RunBands(bands.count(), [&](int band) { QuantizeMcus(bands.First(band), bands.End(band)); }, steps);
  }
  if (bands.count() > 1 && plat::ThreadCount() > 1)
    ProgressiveScansOnPool(padded_height, padded_width, first + quantizeSpan, last);
  else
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
};

// Calls unit(block) for the units of a scan in order: MCUs for an
// interleaved DC scan, otherwise the blocks of the one component in raster
// order of that component.
template <class Unit>
void ForEachScanUnit(const ScanGeometry& g, const scan_info& scan, Unit unit) {
  const int32_t mcuSize = g.is_gray ? 8 : 16;
  const int32_t mcuColumns = g.width / mcuSize;
  const int32_t mcuRows = g.height / mcuSize;
  const int64_t mcus = static_cast<int64_t>(mcuColumns) * mcuRows;
  if (g.is_gray) {
    for (int64_t i = 0; i < mcus; ++i) unit(g.coef_buffer + 64 * i);
    return;
  }
  if (scan.comps_in_scan == 3) {
    for (int64_t i = 0; i < mcus; ++i) unit(g.coef_buffer + 256 * i);
    return;
  }
  const int component = scan.component_index[0];
  if (component != 0) {
    int16_t* block = g.chroma_coefs + (component == 2 ? 64 : 0);
    for (int64_t i = 0; i < mcus; ++i, block += 128) unit(block);
    return;
  }
  // Luminance alone (T.81 A.2.2): the block rows of the component, so per
  // MCU row the top halves of its MCUs, then the bottom halves. Blocks
  // wholly outside the image are not part of the component.
  const int32_t restColumns = g.image_width % 16;
  const int32_t restRows = g.image_height % 16;
  const bool skipLastRight = restColumns >= 1 && restColumns <= 8;
  const bool skipLastBottom = restRows >= 1 && restRows <= 8;
  for (int32_t row = 0; row < mcuRows; ++row) {
    for (int half = 0; half < 2; ++half) {
      if (half == 1 && skipLastBottom && row == mcuRows - 1) continue;
      int16_t* mcu = g.coef_buffer + static_cast<int64_t>(row) * mcuColumns * 256 + 128 * half;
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
  ForEachScanUnit(g, scan_script[cur_scan], [this, code](int16_t* block) { (this->*code)(block); });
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

// The statistics pass: symbols are counted, bits go nowhere.
class SymbolCounter {
 public:
  explicit SymbolCounter(huff_entropy_coder* coder) : coder_(coder) {}
  void emit_symbol(int tbl_no, int symbol) { ++coder_->count_ptrs[tbl_no][symbol]; }
  void emit_symbol(int tbl_no, int symbol, uint32_t, int) { emit_symbol(tbl_no, symbol); }
  void put_bits(uint32_t, int) {}
  void emit_buffered_bits(const char*, unsigned) {}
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

// AC first scan of one block, with end-of-band runs across blocks.
template <class Emitter>
void CodeAcFirst(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* block) {
  uint64_t nonzero = PointTransformedMask(block, scan.Al, nullptr) & BandMask(scan.Ss, scan.Se);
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
}

// DC refinement: bit Al of every DC value of the MCU.
template <class Emitter>
void CodeDcRefine(Emitter& e, const scan_info& scan, const int16_t* const units[6], int blocks) {
  for (int b = 0; b < blocks; ++b) e.put_bits(static_cast<uint32_t>(units[b][0] >> scan.Al), 1);
}

// AC refinement of one block (T.81 G.1.2.3): newly significant coefficients
// are coded as runs, the next bit of those already significant is buffered
// as a correction bit until the next symbol is emitted. Zero runs count
// only the coefficients that are still zero.
template <class Emitter>
void CodeAcRefine(Emitter& e, huff_entropy_coder* coder, const scan_info& scan, const int16_t* block) {
  const uint64_t band = BandMask(scan.Ss, scan.Se);
  uint64_t ones = 0;
  uint64_t nonzero = PointTransformedMask(block, scan.Al, &ones) & band;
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

// The Huffman tables a scan builds and its coded bytes (stuffed, padded to
// the byte), kept until the calling thread writes them after the scan's
// header.
struct CodedScan {
  HUFF_TBL dc[2];
  HUFF_TBL ac[2];
  bool built[2];
  std::vector<uint8_t> bytes;
};

// A coder record over storage of its own, for one scan on one thread.
struct ScanCoder {
  huff_entropy_coder coder{};
  char bits[kCorrectionBitsSize];
  int32_t counts[4][257];
  d_derived_tbl derived[4];

  ScanCoder() {
    coder.bit_buffer = bits;
    for (int t = 0; t < 4; ++t) {
      coder.count_ptrs[t] = counts[t];
      coder.derived_tbls[t] = &derived[t];
    }
  }
  // The state InitPass sets at the start of each pass.
  void StartPass(bool statistics) {
    coder.gather_statistics = statistics;
    std::memset(coder.last_dc_val, 0, sizeof coder.last_dc_val);
    std::memset(counts, 0, sizeof counts);
    coder.EOBRUN = 0;
    coder.BE = 0;
    coder.put_buffer = 0;
    coder.put_count = 0;
  }
};

}  // namespace

// The scans of the script on the worker pool, one scan per item: each
// counts its symbols, builds its tables and codes itself into bytes of its
// own, as ProgressiveCompress does one scan after the other. Every scan
// starts and ends on a byte, so the calling thread writes each scan's
// header and bytes in script order, and steps the progress twice per scan.
void TNim::ProgressiveScansOnPool(int height, int width, int first, int last) {
  InitProgrScript();
  const ScanGeometry g{coef_buffer, chroma_coefs, is_gray, image_width, image_height, height, width};
  // The coder records of all scans, made here on the calling thread like
  // the one-thread coder's state (and failing as it does).
  struct Coders {
    ScanCoder* coder;
    ~Coders() { std::free(coder); }
  } coders{AllocateZeroed<ScanCoder>(static_cast<size_t>(num_scans))};
  if (!coders.coder) ombj::ThrowError(ombj::kErrNoMemory);
  for (int i = 0; i < num_scans; ++i) new (&coders.coder[i]) ScanCoder;
  std::vector<CodedScan> scans;
  try {
    scans.resize(static_cast<size_t>(num_scans));
  } catch (const std::bad_alloc&) {
    ombj::ThrowError(ombj::kErrNoMemory);
  }
  ombj::ProgressPacer pacer(last - first, 2 * num_scans, 1);

  auto codeScan = [&](int i) {
    const scan_info& scan = scan_script[i];
    CodedScan& out = scans[static_cast<size_t>(i)];
    const bool dcScan = scan.Ss == 0;
    const bool refinement = scan.Ah != 0;
    ScanCoder* state = &coders.coder[i];
    huff_entropy_coder* coder = &state->coder;
    for (int c = 0; c < scan.comps_in_scan; ++c)
      if (!dcScan) coder->ac_tbl_no = comp_tbl_no[scan.component_index[c]];

    state->StartPass(true);
    SymbolCounter counter(coder);
    ForEachScanUnit(g, scan, [&](const int16_t* block) { CodeScanUnit(counter, coder, scan, g, comp_tbl_no, block); });
    EmitEobRun(counter, coder);
    out.built[0] = out.built[1] = false;
    if (!(dcScan && refinement)) {
      for (int c = 0; c < scan.comps_in_scan; ++c) {
        const int t = comp_tbl_no[scan.component_index[c]];
        if (out.built[t]) continue;
        HUFF_TBL& tbl = dcScan ? out.dc[t] : out.ac[t];
        jpeg_gen_optimal_table(tbl, state->counts[t]);
        fix_huff_tbl(tbl);
        std::memcpy(state->derived[t].ehufco, tbl.ehufco, sizeof tbl.ehufco);
        std::memcpy(state->derived[t].ehufsi, tbl.ehufsi, sizeof tbl.ehufsi);
        ombj::MakeSymbolCodes(tbl.ehufco, tbl.ehufsi, state->derived[t].codes);
        out.built[t] = true;
      }
    }

    state->StartPass(false);
    try {
      unsigned char chunk[4096];
      auto flush = [&](int32_t used) { out.bytes.insert(out.bytes.end(), chunk, chunk + used); };
      ombj::BitWriter<decltype(flush)> bits(chunk, 0, sizeof chunk, flush, 0, 0);
      SymbolWriter<decltype(bits)> writer(coder, bits);
      ForEachScanUnit(g, scan, [&](const int16_t* block) { CodeScanUnit(writer, coder, scan, g, comp_tbl_no, block); });
      EmitEobRun(writer, coder);
      bits.Put(0x7F, 7);  // padding to the byte, as pflush_bits
      bits.DrainBytes();
      flush(bits.used());
    } catch (const std::bad_alloc&) {
      ombj::ThrowError(ombj::kErrNoMemory);
    }
  };

  plat::RunBands(num_scans, codeScan, [&](int i) {
    CodedScan& scan = scans[static_cast<size_t>(i)];
    pacer.Tick();  // the statistics pass
    pacer.Tick();  // the output pass
    for (int t = 0; t < 2; ++t)
      if (scan.built[t]) (scan_script[i].Ss == 0 ? dc_huff_tbl[t] : ac_huff_tbl[t]) = scan_script[i].Ss == 0 ? scan.dc[t] : scan.ac[t];
    cur_scan = i;
    WriteProgrScanHeader();
    PutBytes(scan.bytes.data(), scan.bytes.size());
    std::vector<uint8_t>().swap(scan.bytes);
  });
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
