// The preview reconstruction: the image a decoder would show, rebuilt from
// the quantized coefficients the write left in the coefficient buffer, into
// the caller's buffer in the DIB's own layout.
//
// Each block is dequantized and inverse-transformed in place (rev_dct), then
// converted to pixels: gray directly, colour through the YCbCr-to-BGR
// conversion centred on 127.5 with every chroma sample serving a 2 x 2 pixel
// group. Nothing is decoded from the stream; the coefficients are the
// stream's.
//
// A baseline write on the pool reconstructs each strip as soon as it is
// quantized (ReconstructQuantizedStrip), while its blocks are in the cache,
// and keeps no coefficients. Otherwise the whole image is reconstructed at
// the end of a write, in bands on the pool; or, for a caller that shows a
// part at a time, each MCU when a region holding it is first asked for
// (FillPreviewRegion), from the coefficients the write kept. Either way an MCU's pixels depend on its own blocks only
// (chroma is replicated, not interpolated) and its DC values, which the
// sequential coder left as differences in scan order: a strip's are undone
// whole, from the predictors it starts with, before any of its MCUs.
//
// An encoder whose coefficients live in the preview buffer keeps none
// past the write: the pixels overwrite them. Its MCUs are transformed and
// quantized again from the image's pixels (RecomputeRegion), which gives
// the write's blocks, DC values absolute, and from there the same pixels.
//
// The inverse transform is inverse_dct.cpp's (SSE2, or AVX2 where the
// processor has it); the colour output runs eight 16-bit lanes at a time in
// SSE2. Every intermediate is the 16-bit value of the fixed-point
// arithmetic, so the pixels do not depend on the instruction set.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "encoder/bands.h"
#include "encoder/dct_common.h"
#include "encoder/entropy_common.h"
#include "encoder/inverse_dct.h"
#include "encoder/pixel_output.h"
#include "encoder/pixel_output_kernel.h"
#include "encoder/tables.h"
#include "encoder/vector_ops.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/thread_pool.h"
#include "progress/progress.h"

namespace {

// The inverse transform of an MCU's blocks: a gray MCU's one, or the four
// luminance blocks and the two chroma blocks of a colour MCU, in pairs of
// one table.
void InverseTransformMcu(int16_t* const blocks[6], bool gray, const ombj::idct::SplitMultipliers multipliers[2],
                         const int32_t* const tables[2]) {
  if (gray) return ombj::idct::InverseDct(blocks[0], multipliers[0], tables[0]);
  ombj::idct::InverseDctPair(blocks[0], blocks[1], multipliers[0], tables[0]);
  ombj::idct::InverseDctPair(blocks[2], blocks[3], multipliers[0], tables[0]);
  ombj::idct::InverseDctPair(blocks[4], blocks[5], multipliers[1], tables[1]);
}

}  // namespace

void TNim::rev_dct(int16_t* block, const int32_t* multipliers) {
  ombj::idct::InverseDct(block, ombj::idct::Split(multipliers), multipliers);
}

// What the reconstruction of one write needs beyond the coefficients: the
// DC predictor each strip starts from (the sequential coder leaves DC
// differences in scan order), whether a strip's differences have been
// undone, and which MCUs have been reconstructed (the inverse transform
// overwrites their coefficients, so each runs once per write).
struct TReconstructionState {
  bool valid = false;
  int64_t strips = 0;
  int32_t mcusPerRow = 0;
  std::vector<std::array<uint16_t, 3>> startDc;  // by strip
  std::vector<uint8_t> absolute;                 // by strip
  std::vector<uint8_t> done;                     // by MCU, in scan order
  // Whole strips in order on the calling thread: each strip's predictors
  // are where the one above ended, and no strip's sum is taken beforehand.
  bool inOrder = false;
};

// The sum of the DC differences of one strip (modulo 2^16, as they were
// taken), per component.
std::array<uint16_t, 3> TNim::StripDcSum(int64_t strip, int32_t mcusPerRow) const {
  const int blocksPerMcu = is_gray ? 1 : 6;
  std::array<uint16_t, 3> sum{};
  for (int64_t mcu = strip * mcusPerRow; mcu < (strip + 1) * mcusPerRow; ++mcu) {
    for (int b = 0; b < 4 && b < blocksPerMcu; ++b)
      sum[0] = static_cast<uint16_t>(sum[0] + coef_buffer[mcu * mcu_y_step + 64 * b]);
    for (int c = 1; c < 3 && blocksPerMcu > 1; ++c)
      sum[c] = static_cast<uint16_t>(sum[c] + chroma_coefs[mcu * mcu_c_step + 64 * (c - 1)]);
  }
  return sum;
}

void TNim::StartReconstruction(TReconstructionState& state) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t fullStrips = FullStrips();
  state.valid = false;
  state.strips = fullStrips + (rest_rows > 0);
  state.mcusPerRow = padded_width / m;
  try {
    state.startDc.assign(static_cast<size_t>(state.strips), {});
    state.absolute.assign(static_cast<size_t>(state.strips), progressive_mode ? 1 : 0);
    state.done.assign(static_cast<size_t>(state.strips * state.mcusPerRow), 0);
  } catch (const std::bad_alloc&) {
    ombj::ThrowError(ombj::kErrNoMemory);
  }
  if (coefs_in_preview) {
    // The blocks are made again, their DC values absolute.
    std::fill(state.absolute.begin(), state.absolute.end(), 1);
  } else if (!progressive_mode && !state.inOrder) {
    // Each strip's sum side by side; every strip starts from the sum of
    // those above it.
    const ombj::BandGrid bands(state.strips, ombj::kBandMcuRows);
    std::vector<std::array<uint16_t, 3>> sums;
    try {
      sums.resize(static_cast<size_t>(state.strips));
    } catch (const std::bad_alloc&) {
      ombj::ThrowError(ombj::kErrNoMemory);
    }
    plat::RunBands(
        bands.count(),
        [&](int band) {
          for (int64_t strip = bands.First(band); strip < bands.End(band); ++strip)
            sums[static_cast<size_t>(strip)] = StripDcSum(strip, state.mcusPerRow);
        },
        [](int) {});
    for (size_t strip = 1; strip < static_cast<size_t>(state.strips); ++strip)
      for (int c = 0; c < 3; ++c)
        state.startDc[strip][c] = static_cast<uint16_t>(state.startDc[strip - 1][c] + sums[strip - 1][c]);
  }
  state.valid = true;
}

// A baseline write on the pool with a preview to make keeps no
// coefficients: each strip is reconstructed as soon as it is quantized,
// while its blocks are in the cache. A deferring write keeps them (in the
// preview buffer, for the dialog), since symbol stores beside them would
// add to what the open dialog holds.
bool TNim::PreviewFromQuantizedStrips() const { return preview_bits && !progressive_mode && !defer_preview; }

// The steps FillQuantizedImage gives, one per full strip, so that the host
// sees the same progress whichever way the preview was made.
void TNim::ReportReconstructionSteps() {
  const int32_t m = is_gray ? 8 : 16;
  const int64_t fullStrips = FullStrips();
  ombj::ProgressPacer pacer(30, strip_start, m);
  for (int64_t strip = 0; strip < fullStrips; ++strip) pacer.Tick();
}

size_t TNim::DeferredPreviewBytes(const BITMAPINFOHEADER& header) {
  const int64_t width = header.biWidth, height = header.biHeight;
  if (width < 1 || height < 1) return 0;
  const uint64_t pixelBytes = static_cast<uint64_t>(DibStride(header.biWidth, header.biBitCount)) * height;
  return static_cast<size_t>(std::max(pixelBytes, CoefficientBytes(width, height, header.biBitCount == 8)));
}

void TNim::FillQuantizedImage(unsigned char* target) {
  TReconstructionState state;
  state.inOrder = plat::ThreadCount() == 1;
  StartReconstruction(state);
  const int32_t m = is_gray ? 8 : 16;
  ombj::ProgressPacer pacer(30, strip_start, m);
  if (coefs_in_preview)
    RecomputeRegion(state, target, 0, state.strips, 0, state.mcusPerRow, ombj::kBandMcuRows, &pacer);
  else
    ReconstructRegion(state, target, 0, state.strips, 0, state.mcusPerRow, ombj::kBandMcuRows, &pacer);
}

void TNim::DeferPreview(bool defer) {
  defer_preview = defer;
  if (!defer) DiscardDeferredPreview();
}

void TNim::DeferReconstruction() {
  if (!deferred_preview) deferred_preview = new (std::nothrow) TReconstructionState;
  if (!deferred_preview) ombj::ThrowError(ombj::kErrNoMemory);
  StartReconstruction(*deferred_preview);
}

// Also the destructor's: the state without the coefficients it describes
// is worthless.
void TNim::DiscardDeferredPreview() {
  if (!deferred_preview) return;
  if (defer_preview) {
    deferred_preview->valid = false;
  } else {
    delete deferred_preview;
    deferred_preview = nullptr;
  }
}

void TNim::FillPreviewRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (!deferred_preview || !deferred_preview->valid || !preview_bits) return;
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, image_height);
  right = std::min(right, image_width);
  if (top >= bottom || left >= right) return;
  const int32_t m = is_gray ? 8 : 16;
  // One strip per item: a pane's worth of strips is a few dozen MCUs each.
  if (coefs_in_preview)
    RecomputeRegion(*deferred_preview, preview_bits, top / m, (bottom - 1) / m + 1, left / m, (right - 1) / m + 1, 1,
                    nullptr);
  else
    ReconstructRegion(*deferred_preview, preview_bits, top / m, (bottom - 1) / m + 1, left / m, (right - 1) / m + 1,
                      1, nullptr);
}

// Each block's DC difference replaced by its value, the predictors in dc
// carried from block to block (modulo 2^16, as the differences were taken).
void TNim::UndoDcDifferences(int16_t* luma, int16_t* chroma, int32_t mcus, std::array<uint16_t, 3>& dc) const {
  const int blocksPerMcu = is_gray ? 1 : 6;
  for (int32_t mcu = 0; mcu < mcus; ++mcu)
    for (int b = 0; b < blocksPerMcu; ++b) {
      const int component = b < 4 ? 0 : b - 3;
      int16_t* block = b < 4 ? luma + mcu * mcu_y_step + 64 * b : chroma + mcu * mcu_c_step + 64 * (b - 4);
      dc[component] = static_cast<uint16_t>(dc[component] + static_cast<uint16_t>(block[0]));
      block[0] = static_cast<int16_t>(dc[component]);
    }
}

void TNim::ReconstructStripMcus(unsigned char* target, int64_t strip, int16_t* luma, int16_t* chroma, int32_t firstMcu,
                                int32_t endMcu, uint8_t* done) {
  const int blocksPerMcu = is_gray ? 1 : 6;
  const int32_t m = is_gray ? 8 : 16;
  const int64_t fullStrips = FullStrips();
  const ombj::idct::SplitMultipliers multipliers[2] = {ombj::idct::Split(dequant_tbl[0]),
                                                       ombj::idct::Split(dequant_tbl[1])};
  const int32_t* const tables[2] = {dequant_tbl[0], dequant_tbl[1]};
  for (int32_t mcu = firstMcu; mcu < endMcu; ++mcu) {
    if (done && done[mcu]) continue;
    int16_t* blocks[6];
    for (int b = 0; b < blocksPerMcu; ++b)
      blocks[b] = b < 4 ? luma + mcu * mcu_y_step + 64 * b : chroma + mcu * mcu_c_step + 64 * (b - 4);
    InverseTransformMcu(blocks, is_gray, multipliers, tables);
    const int32_t x = mcu * m;
    const int32_t cols = image_width - x < m ? image_width - x : m;
    if (strip < fullStrips)
      WriteMcuPixels(target, strip_start - m * static_cast<int32_t>(strip) + m - 1, x, m, cols, blocks);
    else
      WriteMcuPixels(target, rest_rows - 1, x, rest_rows, cols, blocks);
    if (done) done[mcu] = 1;
  }
}

void TNim::ReconstructQuantizedStrip(int64_t strip, int16_t* luma, int16_t* chroma, int32_t mcus,
                                     std::array<uint16_t, 3> dc) {
  UndoDcDifferences(luma, chroma, mcus, dc);
  ReconstructStripMcus(preview_bits, strip, luma, chroma, 0, mcus, nullptr);
}

void TNim::ReconstructRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                             int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer) {
  const int64_t fullStrips = FullStrips();
  const ombj::BandGrid items(end - first, stripsPerItem);
  auto work = [&](int item) {
    for (int64_t strip = first + items.First(item); strip < first + items.End(item); ++strip) {
      const int64_t rowStart = strip * state.mcusPerRow;
      if (!state.absolute[static_cast<size_t>(strip)]) {
        // The whole strip's differences, so that any of its MCUs can
        // be reconstructed later.
        std::array<uint16_t, 3> lastDc = state.startDc[static_cast<size_t>(strip)];
        UndoDcDifferences(coef_buffer + rowStart * mcu_y_step, chroma_coefs + rowStart * mcu_c_step, state.mcusPerRow,
                          lastDc);
        state.absolute[static_cast<size_t>(strip)] = 1;
        if (state.inOrder && strip + 1 < state.strips) state.startDc[static_cast<size_t>(strip + 1)] = lastDc;
      }
      ReconstructStripMcus(target, strip, coef_buffer + rowStart * mcu_y_step, chroma_coefs + rowStart * mcu_c_step,
                           firstMcu, endMcu, state.done.data() + rowStart);
    }
  };
  auto report = [&](int item) {
    if (!pacer) return;
    for (int64_t strip = first + items.First(item); strip < std::min(first + items.End(item), fullStrips); ++strip)
      pacer->Tick();
  };
  if (!state.inOrder) return plat::RunBands(items.count(), work, report);
  for (int item = 0; item < items.count(); ++item) {
    work(item);
    report(item);
  }
}

// The write's transform and quantization of each block depend on the
// block's own pixels and its place in the image only (the chroma rounding
// and the edge padding on whether its MCU is at the right or bottom edge,
// the quantizer's dead zone on its own coefficients), so the MCUs of a
// window come out as the write made them when the transform is run over
// the window as if it were the image: its columns from the first MCU not
// yet made to the last, the right edge only where the image's is.
void TNim::RecomputeRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                           int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t fullStrips = FullStrips();
  int32_t low = endMcu, high = firstMcu;
  for (int64_t strip = first; strip < end; ++strip)
    for (int32_t mcu = firstMcu; mcu < endMcu; ++mcu)
      if (!state.done[static_cast<size_t>(strip * state.mcusPerRow + mcu)]) {
        low = std::min(low, mcu);
        high = std::max(high, mcu + 1);
      }
  const int32_t width = image_width;
  if (low < high) {
    // The geometry the transform reads, narrowed to the window and put back
    // on every way out.
    struct Window {
      TNim& nim;
      unsigned char* data;
      int32_t imageWidth, fullWidth, restCols, fullBytes;
      ~Window() {
        nim.image_data = data;
        nim.image_width = imageWidth;
        nim.full_width = fullWidth;
        nim.rest_cols = restCols;
        nim.full_bytes = fullBytes;
      }
    } window{*this, image_data, image_width, full_width, rest_cols, full_bytes};
    image_data = pixels + static_cast<ptrdiff_t>(low) * m * (is_gray ? 1 : 3);
    image_width = std::min(high * m, width) - low * m;
    if (!is_gray) {
      const bool edge = rest_cols > 0 && high > full_width / m;
      full_width = edge ? full_width - low * m : (high - low) * m;
      rest_cols = edge ? rest_cols : 0;
      full_bytes = full_width * 3;
    }
    const int blocksPerMcu = is_gray ? 1 : 6;
    const size_t windowValues = static_cast<size_t>(high - low) * (mcu_y_step + mcu_c_step);
    const ombj::BandGrid items(end - first, stripsPerItem);
    plat::RunBands(
        items.count(),
        [&](int item) {
          std::vector<int16_t> coefficients;
          try {
            coefficients.resize(windowValues);
          } catch (const std::bad_alloc&) {
            ombj::ThrowError(ombj::kErrNoMemory);
          }
          int16_t* const luma = coefficients.data();
          int16_t* const chroma = luma + static_cast<size_t>(high - low) * mcu_y_step;
          const ombj::idct::SplitMultipliers multipliers[2] = {ombj::idct::Split(dequant_tbl[0]),
                                                               ombj::idct::Split(dequant_tbl[1])};
          const int32_t* const tables[2] = {dequant_tbl[0], dequant_tbl[1]};
          for (int64_t strip = first + items.First(item); strip < first + items.End(item); ++strip) {
            const uint8_t* done = state.done.data() + strip * state.mcusPerRow;
            if (std::all_of(done + low, done + high, [](uint8_t made) { return made != 0; })) continue;
            const bool full = strip < fullStrips;
            const int32_t topRow = full ? strip_start - m * static_cast<int32_t>(strip) + m - 1 : rest_rows - 1;
            const int32_t rows = full ? m : rest_rows;
            TransformMcuRow(topRow, rows, full, luma, chroma);
            for (int32_t mcu = low; mcu < high; ++mcu) {
              if (done[mcu]) continue;
              int16_t* blocks[6];
              for (int b = 0; b < blocksPerMcu; ++b) {
                const int t = b < 4 ? 0 : 1;
                blocks[b] = b < 4 ? luma + (mcu - low) * mcu_y_step + 64 * b
                                  : chroma + (mcu - low) * mcu_c_step + 64 * (b - 4);
                QuntizeDCTBlock(blocks[b], quant_tbl[t]);
              }
              InverseTransformMcu(blocks, is_gray, multipliers, tables);
              const int32_t x = mcu * m;
              WriteMcuPixels(target, topRow, x, rows, std::min(m, width - x), blocks);
              state.done[static_cast<size_t>(strip * state.mcusPerRow + mcu)] = 1;
            }
          }
        },
        [&](int item) {
          if (!pacer) return;
          for (int64_t strip = first + items.First(item); strip < std::min<int64_t>(first + items.End(item), fullStrips);
               ++strip)
            pacer->Tick();
        });
  } else if (pacer) {
    for (int64_t strip = first; strip < std::min<int64_t>(end, fullStrips); ++strip) pacer->Tick();
  }
}

// Rows 2c and 2c + 1 share chroma row c.
void ombj::pixels::ColorMcuSse2(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step) {
  for (int pair = 0; pair < rows; pair += 2) {
    const ChromaTerms terms = ChromaRowTerms(blocks, pair / 2);
    for (int row = pair; row < pair + 2 && row < rows; ++row) ColorRow(blocks, row, terms, top + row * step);
  }
}

void ombj::pixels::ColorMcu(int16_t* const blocks[6], int rows, unsigned char* top, ptrdiff_t step) {
#if defined(OMBJ_WITH_AVX2)
  static const bool avx2 = ombj::simd::HasAvx2();
  if (avx2) return ColorMcuAvx2(blocks, rows, top, step);
#endif
  ColorMcuSse2(blocks, rows, top, step);
}

// Writes the rows x cols pixels of the MCU at pixel column `column` that lie
// inside the image; row padding and everything outside stay untouched. A
// partial MCU is converted whole into scratch rows first.
void TNim::WriteMcuPixels(unsigned char* target, int32_t topRow, int32_t column, int32_t rows, int32_t cols,
                          int16_t* const* blocks) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t bytesPerPixel = is_gray ? 1 : 3;
  auto rowOut = [&](int32_t r) {
    return target + static_cast<ptrdiff_t>(topRow - r) * row_bytes + static_cast<ptrdiff_t>(column) * bytesPerPixel;
  };
  const bool whole = cols == m;
  if (is_gray) {
    unsigned char scratch[8];
    for (int32_t r = 0; r < rows; ++r) {
      GrayRow(blocks[0] + 8 * r, whole ? rowOut(r) : scratch);
      if (!whole) std::memcpy(rowOut(r), scratch, static_cast<size_t>(cols));
    }
    return;
  }
  if (whole) return ombj::pixels::ColorMcu(blocks, rows, rowOut(0), -static_cast<ptrdiff_t>(row_bytes));
  unsigned char scratch[16 * 48];
  ombj::pixels::ColorMcu(blocks, rows, scratch, 48);
  for (int32_t r = 0; r < rows; ++r) std::memcpy(rowOut(r), scratch + 48 * r, static_cast<size_t>(cols * 3));
}
