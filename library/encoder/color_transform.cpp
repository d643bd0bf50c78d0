// The MCU grid, the coefficient buffer, and the transform of the image into
// it: colour conversion to YCbCr by table lookup, 2:1 chroma subsampling in
// both directions, padding of partial MCUs by edge replication, and the
// forward DCT of every block.
//
// Rows are memory rows of the bottom-up DIB: memory row 0 is the bottom
// image row. MCUs are visited in raster order from the top of the image,
// which is the order of the buffer: per MCU four luminance blocks (Y0 top
// left, Y1 top right, Y2 bottom left, Y3 bottom right), and in the chroma
// area after them one Cb and one Cr block per MCU. Gray images have one
// block per 8 x 8 MCU.
#include <algorithm>
#include <cstring>

#include "encoder/progress.h"
#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "platform/platform.h"

namespace {

// rgb_ycc_tab rows (16.16 fixed point, JFIF coefficients).
enum ColorTable { kRToY, kGToY, kBToY, kRToCb, kGToCb, kBToCbRToCr, kGToCr, kBToCr };

// How the chroma sample of a 2 x 2 pixel group is formed.
enum ChromaMode {
  kChromaAlternating,  // full MCUs of full strips: (sum + 1 or 2) >> 2
  kChromaEdge,         // right edge and bottom strip: (sum + 3) >> 2
  kChromaCorner,       // the bottom-right MCU: the group's top-left pixel
};

constexpr int kScratchStride = 16 * 3;  // one MCU row of (Y, Cb, Cr) triples

}  // namespace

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
  const uint64_t bufferBytes = lumaValues * (is_gray ? 2u : 3u);
  if (bufferBytes > plat::kMaxBlockSize) ombj::ThrowError(ombj::kErrNoMemory);
  padded_width = static_cast<int32_t>(paddedWidth);
  padded_height = static_cast<int32_t>(paddedHeight);

  if (coef_buffer) plat::MemFreeLocked(coef_buffer);
  coef_buffer = static_cast<int16_t*>(
      plat::MemAllocLocked(plat::kMemMoveable | plat::kMemDiscardable, bufferBytes));
  if (!coef_buffer) ombj::ThrowError(ombj::kErrNoMemory);
  chroma_coefs = is_gray ? nullptr : coef_buffer + lumaValues;
  BuildColorTables();
}

void TNim::BuildColorTables() {
  for (int32_t i = 0; i <= 256; ++i) {
    rgb_ycc_tab[kRToY][i] = 19595 * i;
    rgb_ycc_tab[kGToY][i] = 38470 * i;
    rgb_ycc_tab[kBToY][i] = 7471 * i - 8355840;  // -127.5: rounded and level-shifted
    rgb_ycc_tab[kRToCb][i] = -11059 * i;
    rgb_ycc_tab[kGToCb][i] = 8388608 - 21709 * i;  // +128: Cb and Cr stay 0..255
    rgb_ycc_tab[kBToCbRToCr][i] = 32768 * i;
    rgb_ycc_tab[kGToCr][i] = -27439 * i;
    rgb_ycc_tab[kBToCr][i] = 8388608 - 5329 * i;
  }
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
  for (int k = 0; k < 4; ++k) block_ptr[k] = coef_buffer + 64 * k;
  block_ptr[4] = chroma_coefs;
  block_ptr[5] = chroma_coefs ? chroma_coefs + 64 : nullptr;
}

void TNim::TransformImage(int startPercent, int endPercent) {
  ResetBlockCursors();
  const int32_t m = is_gray ? 8 : 16;
  ombj::ProgressPacer pacer(endPercent - startPercent, strip_start, m);
  // An image no taller than one MCU has no full strip: the bottom strip
  // below covers all of it.
  if (strip_start > 0) {
    for (int32_t t = strip_start; t >= 0; t -= m) {
      pacer.Tick();
      TransformMcuRow(t + m - 1, m, true);
    }
  }
  if (rest_rows > 0) TransformMcuRow(rest_rows - 1, rest_rows, false);
}

// One row of MCUs whose top image row is memory row topRow: the full MCUs
// left to right, then the partial one at the right edge.
void TNim::TransformMcuRow(int32_t topRow, int32_t rows, bool fullStrip) {
  const int32_t m = is_gray ? 8 : 16;
  if (is_gray) {
    for (int32_t x = 0; x < full_width; x += m) TransformGrayBlock(topRow, x, rows, m);
    if (rest_cols > 0) TransformGrayBlock(topRow, full_width, rows, rest_cols);
    return;
  }
  int16_t* scratch = fullStrip ? edge_scratch : bottom_scratch;
  for (int32_t x = 0; x < full_width; x += m) {
    LoadColorMcu(scratch, topRow, x, rows, m);
    TransformColorMcu(scratch, rows, m, fullStrip ? kChromaAlternating : kChromaEdge);
  }
  if (rest_cols > 0) {
    LoadColorMcu(scratch, topRow, full_width, rows, rest_cols);
    TransformColorMcu(scratch, rows, rest_cols, fullStrip ? kChromaEdge : kChromaCorner);
  }
}

// Converts the rows x cols image pixels of the MCU at pixel column `column`
// into (Y, Cb, Cr) triples; the last pixel of each row fills the columns
// beyond, the last image row fills the rows beyond. Y is level-shifted
// (-128..127), Cb and Cr are 0..255.
void TNim::LoadColorMcu(int16_t* scratch, int32_t topRow, int32_t column, int32_t rows, int32_t cols) {
  const int32_t* ry = rgb_ycc_tab[kRToY];
  const int32_t* gy = rgb_ycc_tab[kGToY];
  const int32_t* by = rgb_ycc_tab[kBToY];
  const int32_t* rcb = rgb_ycc_tab[kRToCb];
  const int32_t* gcb = rgb_ycc_tab[kGToCb];
  const int32_t* bcb_rcr = rgb_ycc_tab[kBToCbRToCr];
  const int32_t* gcr = rgb_ycc_tab[kGToCr];
  const int32_t* bcr = rgb_ycc_tab[kBToCr];
  for (int32_t r = 0; r < rows; ++r) {
    const unsigned char* src =
        image_data + static_cast<ptrdiff_t>(topRow - r) * row_bytes + static_cast<ptrdiff_t>(column) * 3;
    int16_t* out = scratch + r * kScratchStride;
    for (int32_t c = 0; c < cols; ++c, src += 3, out += 3) {
      const int b = src[0], g = src[1], red = src[2];
      out[0] = static_cast<int16_t>((ry[red] + gy[g] + by[b]) >> 16);
      out[1] = static_cast<int16_t>((rcb[red] + gcb[g] + bcb_rcr[b]) >> 16);
      out[2] = static_cast<int16_t>((bcb_rcr[red] + gcr[g] + bcr[b]) >> 16);
    }
    for (int32_t c = cols; c < 16; ++c, out += 3) std::memcpy(out, out - 3, 3 * sizeof(int16_t));
  }
  for (int32_t r = rows; r < 16; ++r)
    std::memcpy(scratch + r * kScratchStride, scratch + (rows - 1) * kScratchStride,
                kScratchStride * sizeof(int16_t));
}

// Transforms the four Y blocks and the Cb and Cr blocks of one MCU from its
// scratch triples. A Y block wholly outside the image (right half when at
// most 8 columns are inside, bottom half when at most 8 rows are) becomes a
// flat block with the DC of the block before it, so it costs only an EOB.
void TNim::TransformColorMcu(const int16_t* scratch, int32_t rows, int32_t cols, int chromaMode) {
  int16_t* cb = block_ptr[4];
  int16_t* cr = block_ptr[5];
  int16_t previousDc = 0;
  for (int k = 0; k < 4; ++k) {
    int16_t* block = block_ptr[k];
    const int32_t top = 8 * (k / 2), left = 8 * (k % 2);
    const bool outside = ((k & 1) && cols <= 8) || (k >= 2 && rows <= 8);
    if (outside) {
      std::memset(block, 0, 64 * sizeof(int16_t));
      block[0] = previousDc;
    } else {
      for (int32_t r = 0; r < 8; ++r) {
        const int16_t* in = scratch + (top + r) * kScratchStride + left * 3;
        for (int32_t c = 0; c < 8; ++c) block[r * 8 + c] = in[3 * c];
      }
      fwd_dct(block);
    }
    previousDc = block[0];
    block_ptr[k] += mcu_y_step;
  }
  for (int32_t r = 0; r < 8; ++r) {
    const int16_t* row0 = scratch + 2 * r * kScratchStride;
    const int16_t* row1 = row0 + kScratchStride;
    for (int32_t c = 0; c < 8; ++c) {
      const int32_t p = 6 * c;  // the group's top-left triple
      int32_t cbValue, crValue;
      if (chromaMode == kChromaCorner) {
        cbValue = row0[p + 1];
        crValue = row0[p + 2];
      } else {
        // Biases of 1 and 2 in alternate columns average to a half, so the
        // subsampled chroma has no overall rounding drift.
        const int32_t bias = chromaMode == kChromaEdge ? 3 : 1 + (c & 1);
        cbValue = (row0[p + 1] + row0[p + 4] + row1[p + 1] + row1[p + 4] + bias) >> 2;
        crValue = (row0[p + 2] + row0[p + 5] + row1[p + 2] + row1[p + 5] + bias) >> 2;
      }
      cb[r * 8 + c] = static_cast<int16_t>(cbValue - 128);
      cr[r * 8 + c] = static_cast<int16_t>(crValue - 128);
    }
  }
  fwd_dct(cb);
  fwd_dct(cr);
  block_ptr[4] += mcu_c_step;
  block_ptr[5] += mcu_c_step;
}

// One gray block at pixel column `column`: the last sample of each row fills
// the columns beyond the image, the block's first row fills the rows beyond.
void TNim::TransformGrayBlock(int32_t topRow, int32_t column, int32_t rows, int32_t cols) {
  int16_t* block = block_ptr[0];
  for (int32_t r = 0; r < 8; ++r) {
    const int32_t sourceRow = r < rows ? r : 0;
    const unsigned char* src = image_data + static_cast<ptrdiff_t>(topRow - sourceRow) * row_bytes + column;
    int16_t* out = block + r * 8;
    for (int32_t c = 0; c < 8; ++c) out[c] = static_cast<int16_t>(src[c < cols ? c : cols - 1] - 128);
  }
  fwd_dct(block);
  block_ptr[0] += 64;
}
