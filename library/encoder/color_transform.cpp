// The MCU grid, the coefficient buffer, and the transform of the image into
// it: colour conversion to YCbCr, 2:1 chroma subsampling in both
// directions, padding of partial MCUs by edge replication, and the forward
// DCT of every block.
//
// Rows are memory rows of the bottom-up DIB: memory row 0 is the bottom
// image row. MCUs are visited in raster order from the top of the image,
// which is the order of the buffer: per MCU four luminance blocks (Y0 top
// left, Y1 top right, Y2 bottom left, Y3 bottom right), and in the chroma
// area after them one Cb and one Cr block per MCU. Gray images have one
// block per 8 x 8 MCU.
//
// A strip is converted a group of MCUs at a time into natural-order sample
// blocks, which FdctBlocks then transforms several at once, straight into
// the buffer. Strips are transformed in bands on the worker pool; each
// strip's blocks have a fixed place in the buffer. Partial MCUs read a copy of their pixels with the last column
// repeated, and rows past the image repeat a row of it, so every MCU goes
// through the same conversion.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "encoder/bands.h"
#include "encoder/color_convert.h"
#include "encoder/fdct.h"
#include "encoder/locked_buffer.h"
#include "encoder/vector_ops.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/platform.h"
#include "platform/thread_pool.h"
#include "progress/progress.h"

namespace {

using ombj::color::kGroupMcus;

constexpr int kGroupGrayBlocks = 32;

// Natural-order sample blocks of one group: colour, four luminance blocks
// and a Cb and a Cr block per MCU; gray, the luminance blocks only.
struct SampleGroup {
  alignas(16) int16_t luma[4 * kGroupMcus][64];
  alignas(16) int16_t chroma[2 * kGroupMcus][64];
};
static_assert(4 * kGroupMcus % ombj::kFdctBatchBlocks == 0 && 2 * kGroupMcus % ombj::kFdctBatchBlocks == 0 &&
                  kGroupGrayBlocks == 4 * kGroupMcus,
              "groups are read in whole transform batches");

using ColorGroupConverter = void (*)(const ombj::color::McuSource*, int, int16_t (*)[64], int16_t (*)[64]);

ColorGroupConverter SelectColorGroupConverter() {
#if defined(OMBJ_WITH_AVX2)
  if (ombj::simd::HasAvx2()) return ombj::color::ConvertColorGroupAvx2;
#endif
  return ombj::color::ConvertColorGroupSse2;
}

// Eight gray samples of a block row, level-shifted.
inline void ConvertGrayRow(const uint8_t* src, int16_t* out) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(128)));
}

// A block wholly outside the image (the right half of an MCU with at most 8
// columns inside, the bottom half with at most 8 rows) becomes a flat block
// with the DC of the block before it in the MCU, so it costs only an EOB.
void FlattenOutsideBlocks(int16_t* mcu, int32_t rows, int32_t cols) {
  for (int k = 1; k < 4; ++k) {
    if (((k & 1) && cols <= 8) || (k >= 2 && rows <= 8)) {
      int16_t* block = mcu + 64 * k;
      const int16_t dc = block[-64];
      std::memset(block, 0, 64 * sizeof(int16_t));
      block[0] = dc;
    }
  }
}

}  // namespace

uint64_t TNim::CoefficientBytes(int64_t width, int64_t height, bool gray) {
  const int64_t m = gray ? 8 : 16;
  const uint64_t lumaValues = static_cast<uint64_t>((width + m - 1) / m * m) * static_cast<uint64_t>((height + m - 1) / m * m);
  return lumaValues * (gray ? 2u : 3u);
}

void TNim::PrepareDCTBuffer() {
  is_gray = IsGrayScale();
  const int32_t m = is_gray ? 8 : 16;
  const int32_t bytesPerPixel = is_gray ? 1 : 3;
  strip_start = image_height > m ? image_height - m : 0;
  rest_rows = image_height > m ? image_height % m : image_height;
  full_width = m * (image_width / m);
  rest_cols = full_width > 0 ? image_width % m : image_width;
  row_bytes = DibStride(image_width, is_gray ? 8 : 24);
  full_bytes = full_width * bytesPerPixel;
  mcu_y_step = is_gray ? 64 : 256;
  mcu_c_step = is_gray ? 0 : 128;

  // Init has limited both sides to 16 bits, so these products fit 64 bits
  // with room; the block itself must stay addressable in a 32-bit process.
  const int64_t paddedWidth = (static_cast<int64_t>(image_width) + m - 1) / m * m;
  const int64_t paddedHeight = (static_cast<int64_t>(image_height) + m - 1) / m * m;
  const uint64_t lumaValues = static_cast<uint64_t>(paddedWidth) * static_cast<uint64_t>(paddedHeight);
  const uint64_t bufferBytes = CoefficientBytes(image_width, image_height, is_gray);
  if (bufferBytes > plat::kMaxBlockSize) ombj::ThrowError(ombj::kErrNoMemory);
  padded_width = static_cast<int32_t>(paddedWidth);
  padded_height = static_cast<int32_t>(paddedHeight);

  coef_bytes = bufferBytes;
  if (coef_buffer && !coefs_in_preview) plat::MemFreeLocked(coef_buffer);
  coef_buffer = nullptr;
  chroma_coefs = nullptr;
  // A preview buffer with room for the coefficients (and a global block's
  // alignment) holds them while a write runs; otherwise the buffer is made
  // only for a write that needs it.
  coefs_in_preview = preview_bytes >= bufferBytes && reinterpret_cast<uintptr_t>(preview_bits) % 8 == 0;
  if (coefs_in_preview) {
    coef_buffer = reinterpret_cast<int16_t*>(preview_bits);
    chroma_coefs = is_gray ? nullptr : coef_buffer + lumaValues;
  }
  BuildColorTables();
}

// A baseline write without a preview never needs the whole buffer, so it
// is made only for a write that does.
void TNim::RequireCoefficients() {
  if (coef_buffer) return;
  coef_buffer = static_cast<int16_t*>(plat::MemAllocLocked(plat::kMemMoveable | plat::kMemDiscardable, coef_bytes));
  if (!coef_buffer) ombj::ThrowError(ombj::kErrNoMemory);
  chroma_coefs = is_gray ? nullptr : coef_buffer + static_cast<ptrdiff_t>(padded_width) * padded_height;
}

void TNim::BuildColorTables() {
  // The preview's way back, centred on 127.5: R = Y + 1.40201 (Cr - 127.5),
  // B = Y + 1.772 (Cb - 127.5), G = Y - 0.71414 (Cr - 127.5) - 0.34414 (Cb - 127.5).
  for (int32_t i = 0; i < 256; ++i) {
    ycc_rgb_tab[0][i] = (91882 * i - 11682187) >> 16;
    ycc_rgb_tab[1][i] = (116130 * i - 14773807) >> 16;
    ycc_rgb_tab[2][i] = -46802 * i + 5967255;
    ycc_rgb_tab[3][i] = -22554 * i + 2908403;
  }
  // Range limit: 256 zeros, 0..255, 384 x 255, 384 zeros, 0..127. Entry 256
  // clamps a sample in -256..639; entry 384, indexed with x & 1023, maps an
  // inverse-DCT output x in -512..511 to x + 128 clamped.
  uint8_t* p = range_limit_tab;
  std::memset(p, 0, 256);
  for (int i = 0; i < 256; ++i) p[256 + i] = static_cast<uint8_t>(i);
  std::memset(p + 512, 255, 384);
  std::memset(p + 896, 0, 384);
  for (int i = 0; i < 128; ++i) p[1280 + i] = static_cast<uint8_t>(i);
}

void TNim::ResetBlockCursors() {
  if (!coef_buffer) return;
  for (int k = 0; k < 4; ++k) block_ptr[k] = coef_buffer + 64 * k;
  block_ptr[4] = chroma_coefs;
  block_ptr[5] = chroma_coefs ? chroma_coefs + 64 : nullptr;
}

// The strips of the image from the top: full strips at memory rows
// strip_start, strip_start - m, ... down to 0 or above (an image no taller
// than one MCU has none), then the bottom strip of rest_rows rows.
void TNim::TransformStrips(int64_t first, int64_t end, int band, ombj::StripHook* hook) {
  const int32_t m = is_gray ? 8 : 16;
  const int32_t fullStrips = FullStrips();
  const int32_t mcusPerRow = padded_width / m;
  for (int64_t strip = first; strip < end; ++strip) {
    int16_t* own = hook ? hook->StripBlocks(band, strip) : nullptr;
    int16_t* luma = own ? own : coef_buffer + static_cast<ptrdiff_t>(strip) * mcusPerRow * mcu_y_step;
    int16_t* chroma = is_gray  ? nullptr
                      : own    ? own + static_cast<ptrdiff_t>(mcusPerRow) * mcu_y_step
                               : chroma_coefs + static_cast<ptrdiff_t>(strip) * mcusPerRow * mcu_c_step;
    if (strip < fullStrips)
      TransformMcuRow(strip_start - m * static_cast<int32_t>(strip) + m - 1, m, true, luma, chroma);
    else
      TransformMcuRow(rest_rows - 1, rest_rows, false, luma, chroma);
    if (hook) hook->AfterStrip(band, strip);
  }
}

void TNim::TransformImage(int startPercent, int endPercent) { TransformImage(startPercent, endPercent, nullptr, nullptr); }

// With a row reader, the image rows come from it a few bands at a time
// into a buffer of their own, on the calling thread; the bands of each
// piece are then transformed on the pool.
void TNim::TransformImage(int startPercent, int endPercent, TRowReader read, void* context, ombj::StripHook* hook) {
  if (!hook || !hook->GivesBlocks()) RequireCoefficients();
  ResetBlockCursors();
  const int32_t m = is_gray ? 8 : 16;
  ombj::ProgressPacer pacer(endPercent - startPercent, strip_start, m);
  const int32_t fullStrips = FullStrips();
  const int32_t strips = fullStrips + (rest_rows > 0);
  const ombj::BandGrid bands = hook ? hook->Bands(strips) : ombj::BandGrid(strips, ombj::kBandMcuRows);
  // The caller's steps come in strip order, one per full strip, as if the
  // strips were transformed one after the other here.
  auto stepsOf = [&](int band) {
    for (int64_t strip = bands.First(band); strip < std::min<int64_t>(bands.End(band), fullStrips); ++strip)
      pacer.Tick();
    if (hook) hook->BandDone(band);
  };
  if (!read) {
    plat::RunBands(bands.count(), [&](int band) { TransformStrips(bands.First(band), bands.End(band), band, hook); }, stepsOf);
    return;
  }
  const int piece = std::max(1, std::min(plat::ThreadCount(), 8));
  // One thread reads, transforms and steps a strip at a time: the buffer
  // holds one strip's rows.
  const int64_t bufferStrips = piece == 1 ? 1 : static_cast<int64_t>(piece) * ombj::kBandMcuRows;
  ombj::LockedBuffer<unsigned char> rows(static_cast<uint64_t>(bufferStrips) * m * row_bytes);
  struct Restore {
    TNim& nim;
    ~Restore() {
      nim.image_data = nim.pixels;
      nim.image_base_row = 0;
    }
  } restore{*this};
  // Strips first .. end - 1 into the buffer.
  auto load = [&](int64_t first, int64_t end) {
    // Image rows y0..y1 - 1 from the top, memory rows base and up.
    const int32_t y0 = static_cast<int32_t>(first) * m;
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(end * m, image_height));
    const int32_t base = image_height - y1;
    for (int32_t y = y0; y < y1; ++y)
      read(context, y, rows.data() + static_cast<ptrdiff_t>(image_height - 1 - y - base) * row_bytes);
    image_data = rows.data();
    image_base_row = base;
  };
  if (piece == 1) {
    for (int band = 0; band < bands.count(); ++band) {
      for (int64_t strip = bands.First(band); strip < bands.End(band); ++strip) {
        load(strip, strip + 1);
        TransformStrips(strip, strip + 1, band, hook);
        if (strip < fullStrips) pacer.Tick();
      }
      if (hook) hook->BandDone(band);
    }
    return;
  }
  for (int first = 0; first < bands.count(); first += piece) {
    const int last = std::min(bands.count(), first + piece);
    load(bands.First(first), bands.End(last - 1));
    plat::RunBands(
        last - first, [&](int k) { TransformStrips(bands.First(first + k), bands.End(first + k), first + k, hook); },
        [&](int k) { stepsOf(first + k); });
  }
}

// One row of MCUs whose top image row is memory row topRow, `rows` of them
// inside the image: the full MCUs left to right, then the partial one at the
// right edge.
void TNim::TransformMcuRow(int32_t topRow, int32_t rows, bool fullStrip, int16_t* luma, int16_t* chroma) {
  SampleGroup group;
  // Lanes past the last block of a group are transformed too; they start as
  // zeros and later hold samples of earlier groups.
  std::memset(&group, 0, sizeof group);
  if (is_gray) {
    TransformGrayRow(topRow, rows, group.luma, luma);
    return;
  }
  static const ColorGroupConverter convert = SelectColorGroupConverter();
  const int32_t mcus = full_width / 16 + (rest_cols > 0);
  alignas(16) uint8_t edgePixels[16][48];
  for (int32_t first = 0; first < mcus; first += kGroupMcus) {
    const int32_t count = std::min<int32_t>(kGroupMcus, mcus - first);
    // The strip's rows are read in short pieces, one group at a time, which
    // the hardware does not foresee: ask for the next group's pixels now.
    const int32_t next = 48 * (first + kGroupMcus);
    if (next < full_bytes) {
      const int32_t bytes = std::min<int32_t>(48 * kGroupMcus, full_bytes - next);
      for (int32_t r = 0; r < rows; ++r) {
        const char* row = reinterpret_cast<const char*>(ImageRow(topRow - r));
        for (int32_t offset = next; offset < next + bytes; offset += 64) _mm_prefetch(row + offset, _MM_HINT_T0);
      }
    }
    ombj::color::McuSource source[kGroupMcus];
    for (int32_t i = 0; i < count; ++i) {
      const int32_t column = 16 * (first + i);
      const bool edge = column == full_width;
      const int32_t cols = edge ? rest_cols : 16;
      const uint8_t** rowPixels = source[i].rows;
      for (int32_t r = 0; r < 16; ++r) {
        if (r >= rows) {
          rowPixels[r] = rowPixels[rows - 1];
          continue;
        }
        const uint8_t* pixels = ImageRow(topRow - r) + column * 3;
        if (edge) {
          std::memcpy(edgePixels[r], pixels, static_cast<size_t>(cols) * 3);
          for (int32_t c = cols; c < 16; ++c) std::memcpy(edgePixels[r] + 3 * c, edgePixels[r] + 3 * (cols - 1), 3);
          pixels = edgePixels[r];
        }
        rowPixels[r] = pixels;
      }
      source[i].mode = fullStrip ? (edge ? ombj::color::kChromaEdge : ombj::color::kChromaAlternating)
                                 : (edge ? ombj::color::kChromaCorner : ombj::color::kChromaEdge);
    }
    convert(source, count, group.luma, group.chroma);
    ombj::FdctBlocks(group.luma[0], luma, 4 * count);
    ombj::FdctBlocks(group.chroma[0], chroma, 2 * count);
    for (int32_t i = 0; i < count; ++i) {
      const bool edge = 16 * (first + i) == full_width;
      const int32_t cols = edge ? rest_cols : 16;
      if (cols <= 8 || rows <= 8) FlattenOutsideBlocks(luma + 256 * i, rows, cols);
    }
    luma += mcu_y_step * count;
    chroma += mcu_c_step * count;
  }
}

// One row of gray blocks: the last sample of each row fills the columns
// beyond the image, the block's first row fills the rows beyond.
void TNim::TransformGrayRow(int32_t topRow, int32_t rows, int16_t (*blocks)[64], int16_t* out) {
  const int32_t count = (image_width + 7) / 8;
  for (int32_t first = 0; first < count; first += kGroupGrayBlocks) {
    const int32_t n = std::min<int32_t>(kGroupGrayBlocks, count - first);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t column = 8 * (first + i);
      const int32_t cols = std::min<int32_t>(8, image_width - column);
      for (int32_t r = 0; r < 8; ++r) {
        const int32_t sourceRow = r < rows ? r : 0;
        const uint8_t* src = ImageRow(topRow - sourceRow) + column;
        uint8_t padded[8];
        if (cols < 8) {
          std::memcpy(padded, src, static_cast<size_t>(cols));
          std::memset(padded + cols, src[cols - 1], static_cast<size_t>(8 - cols));
          src = padded;
        }
        ConvertGrayRow(src, blocks[i] + 8 * r);
      }
    }
    ombj::FdctBlocks(blocks[0], out, n);
    out += 64 * n;
  }
}

void ombj::color::ConvertColorGroupSse2(const McuSource* mcus, int count, int16_t (*luma)[64], int16_t (*chroma)[64]) {
  ConvertColorGroup<simd::Sse2>(mcus, count, luma, chroma);
}
