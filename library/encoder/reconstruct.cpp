// The preview reconstruction: the image a decoder would show, rebuilt from
// the quantized coefficients the write left in the coefficient buffer, into
// the caller's buffer in the DIB's own layout.
//
// Each block is dequantized and inverse-transformed in place (rev_dct), then
// converted to pixels: gray directly, colour through YCbCr-to-BGR tables
// centred on 127.5 with every chroma sample serving a 2 x 2 pixel group.
// Nothing is decoded from the stream; the coefficients are the stream's.
#include "encoder/dct_common.h"
#include "encoder/progress.h"
#include "ombjplug/nim.h"

namespace {

using ombj::dct::Narrow;
using ombj::dct::Product;

// Zigzag positions of the first row and column, DC excluded; their
// multipliers hold q x 23171, that is q x sqrt(2) with 14 fraction bits.
constexpr int kFirstRowAndColumn[14] = {1, 2, 3, 5, 6, 9, 10, 14, 15, 20, 21, 27, 28, 35};

// Entry points of range_limit_tab.
constexpr int kSampleEntry = 256;
constexpr int kTransformEntry = 384;

// One 8-point inverse DCT (y_n = sum x_k cos((2n + 1) k pi / 16), the DC
// term with weight 1): B. G. Lee's flow graph of the forward kernel, run
// backwards. 12 multiplications, each rounded.
void LeeIdct8(const int16_t x[8], int16_t y[8]) {
  const int16_t w = Narrow(x[1] + x[3]);
  const int16_t g = Narrow(x[3] + x[5]);
  const int16_t odd = Narrow(x[7] + x[5] + w);
  const int16_t oddC4 = Product(odd, 23171, 15);
  const int16_t gC4 = Product(g, 23171, 15);
  const int16_t f0 = Narrow(w + oddC4), f1 = Narrow(w - oddC4);
  const int16_t e0 = Narrow(x[1] + gC4), e1 = Narrow(x[1] - gC4);
  const int16_t f0C2 = Product(f0, 17734, 15);
  const int16_t f1C6 = Product(f1, 21407, 14);
  const int16_t d07 = Narrow(e0 + f0C2), d34 = Narrow(e0 - f0C2);
  const int16_t d16 = Narrow(e1 + f1C6), d25 = Narrow(e1 - f1C6);

  const int16_t evenHigh = Narrow(x[6] + x[2]);
  const int16_t evenHighC4 = Product(evenHigh, 23171, 15);
  const int16_t t2 = Narrow(x[2] + evenHighC4), t3 = Narrow(x[2] - evenHighC4);
  const int16_t x4C4 = Product(x[4], 23171, 15);
  const int16_t t0 = Narrow(x[0] + x4C4), t1 = Narrow(x[0] - x4C4);
  const int16_t t2C2 = Product(t2, 17734, 15);
  const int16_t t3C6 = Product(t3, 21407, 14);
  const int16_t a0 = Narrow(t0 + t2C2), a3 = Narrow(t0 - t2C2);
  const int16_t a1 = Narrow(t1 + t3C6), a2 = Narrow(t1 - t3C6);

  const int16_t p07 = Product(d07, 16705, 15);
  const int16_t p16 = Product(d16, 19705, 15);
  const int16_t p25 = Product(d25, 29490, 15);
  const int16_t p34 = Product(d34, 20995, 13);
  y[0] = Narrow(a0 + p07);
  y[7] = Narrow(a0 - p07);
  y[1] = Narrow(a1 + p16);
  y[6] = Narrow(a1 - p16);
  y[2] = Narrow(a2 + p25);
  y[5] = Narrow(a2 - p25);
  y[3] = Narrow(a3 + p34);
  y[4] = Narrow(a3 - p34);
}

}  // namespace

// The inverse of the forward transform is its transpose: the post-addition
// table read backwards distributes the coefficients over the inputs of the
// eight kernels, the kernels run backwards, and the pre-addition pairs turn
// into sums and differences. Dequantized with the sqrt(2) of the first row
// and column folded into the multipliers, the result is 8 x the sample.
void TNim::rev_dct(int16_t* block, const int32_t* multipliers) {
  int16_t z[64];
  for (int k = 0; k < 64; ++k) z[k] = Narrow(block[k] * multipliers[k]);
  for (int k : kFirstRowAndColumn) z[k] = Narrow((block[k] * multipliers[k]) >> 14);
  int16_t in[8][8];
  in[0][0] = Narrow(z[0] + z[12] + z[39] + z[59]);
  in[0][1] = Narrow(z[2] + z[7] + z[18] + z[31] + z[46] + z[55] + z[62]);
  in[0][2] = Narrow(z[3] + z[5] + z[23] + z[25] + z[50] + z[52]);
  in[0][3] = Narrow(z[7] + z[9] + z[16] + z[33] + z[44] + z[57] - z[62]);
  in[0][4] = Narrow(z[10] + z[12] + z[14] + z[37] + z[41] - z[59]);
  in[0][5] = Narrow(z[16] + z[18] + z[20] + z[29] + z[48] - z[55] - z[57]);
  in[0][6] = Narrow(z[21] + z[23] + z[25] + z[27] - z[50] - z[52]);
  in[0][7] = Narrow(z[29] + z[31] + z[33] + z[35] - z[44] - z[46] - z[48]);
  in[1][0] = Narrow(z[4] + z[24] + z[51] + z[63]);
  in[1][1] = Narrow(z[1] + z[8] + z[17] + z[32] + z[45] + z[56] + z[61]);
  in[1][2] = Narrow(z[4] + z[11] + z[13] + z[38] + z[40] + z[58] + z[60] - z[63]);
  in[1][3] = Narrow(z[6] + z[8] + z[19] + z[30] + z[47] + z[54] - z[61]);
  in[1][4] = Narrow(z[11] + z[13] + z[22] + z[26] + z[49] + z[53] - z[58] - z[60]);
  in[1][5] = Narrow(z[15] + z[17] + z[19] + z[34] + z[43] - z[54] - z[56]);
  in[1][6] = Narrow(z[22] + z[24] + z[26] + z[36] + z[42] - z[49] - z[51] - z[53]);
  in[1][7] = Narrow(z[28] + z[30] + z[32] + z[34] - z[43] - z[45] - z[47]);
  in[2][0] = Narrow(z[0] + z[37] - z[39] - z[41]);
  in[2][1] = Narrow(z[2] - z[29] - z[31] + z[33] - z[44] - z[46] + z[48]);
  in[2][2] = Narrow(z[3] + z[23] - z[25] - z[27] - z[50] - z[52]);
  in[2][3] = Narrow(z[9] - z[16] + z[18] - z[29] - z[48] - z[55] - z[57]);
  in[2][4] = Narrow(z[10] + z[12] - z[14] - z[37] - z[41] - z[59]);
  in[2][5] = Narrow(z[7] - z[16] + z[20] - z[33] - z[44] + z[57] - z[62]);
  in[2][6] = Narrow(z[5] + z[21] - z[23] - z[25] + z[50] - z[52]);
  in[2][7] = Narrow(z[7] - z[18] - z[31] + z[35] + z[46] - z[55] + z[62]);
  in[3][0] = Narrow(z[11] - z[26] - z[49] - z[60]);
  in[3][1] = Narrow(z[8] - z[15] + z[19] - z[30] - z[47] - z[54] - z[61]);
  in[3][2] = Narrow(z[4] + z[22] - z[26] - z[38] - z[40] + z[49] - z[53] - z[63]);
  in[3][3] = Narrow(z[1] - z[30] - z[32] + z[34] - z[43] - z[45] + z[47]);
  in[3][4] = Narrow(z[4] - z[24] + z[36] + z[38] - z[40] - z[42] - z[51] + z[63]);
  in[3][5] = Narrow(z[8] - z[17] - z[28] + z[32] - z[45] - z[56] + z[61]);
  in[3][6] = Narrow(z[11] - z[13] + z[24] - z[36] - z[42] - z[51] - z[58] + z[60]);
  in[3][7] = Narrow(-z[6] + z[17] + z[19] - z[34] - z[43] + z[54] - z[56]);
  in[4][0] = Narrow(z[0] - z[37] - z[39] + z[41]);
  in[4][1] = Narrow(z[2] + z[29] - z[31] - z[33] + z[44] - z[46] - z[48]);
  in[4][2] = Narrow(z[3] - z[23] - z[25] + z[27] - z[50] + z[52]);
  in[4][3] = Narrow(z[9] - z[16] - z[18] + z[29] + z[48] + z[55] - z[57]);
  in[4][4] = Narrow(z[10] - z[12] - z[14] + z[37] + z[41] + z[59]);
  in[4][5] = Narrow(-z[7] - z[16] + z[20] + z[33] + z[44] + z[57] + z[62]);
  in[4][6] = Narrow(-z[5] + z[21] + z[23] - z[25] + z[50] + z[52]);
  in[4][7] = Narrow(-z[7] + z[18] - z[31] + z[35] + z[46] + z[55] - z[62]);
  in[5][0] = Narrow(-z[13] + z[22] + z[53] + z[58]);
  in[5][1] = Narrow(-z[6] - z[17] + z[19] + z[34] + z[43] + z[54] + z[56]);
  in[5][2] = Narrow(z[11] - z[13] - z[24] + z[36] + z[42] + z[51] - z[58] + z[60]);
  in[5][3] = Narrow(z[8] - z[17] + z[28] - z[32] + z[45] - z[56] + z[61]);
  in[5][4] = Narrow(z[4] - z[24] - z[36] - z[38] + z[40] + z[42] - z[51] + z[63]);
  in[5][5] = Narrow(z[1] + z[30] - z[32] - z[34] + z[43] - z[45] - z[47]);
  in[5][6] = Narrow(z[4] - z[22] + z[26] - z[38] - z[40] - z[49] + z[53] - z[63]);
  in[5][7] = Narrow(z[8] + z[15] - z[19] - z[30] - z[47] + z[54] - z[61]);
  in[6][0] = Narrow(z[0] - z[12] + z[39] - z[59]);
  in[6][1] = Narrow(z[2] - z[7] - z[18] + z[31] + z[46] - z[55] - z[62]);
  in[6][2] = Narrow(z[3] - z[5] - z[23] + z[25] + z[50] - z[52]);
  in[6][3] = Narrow(-z[7] + z[9] + z[16] - z[33] - z[44] + z[57] + z[62]);
  in[6][4] = Narrow(z[10] - z[12] + z[14] - z[37] - z[41] + z[59]);
  in[6][5] = Narrow(z[16] - z[18] + z[20] - z[29] - z[48] + z[55] - z[57]);
  in[6][6] = Narrow(z[21] - z[23] + z[25] - z[27] - z[50] + z[52]);
  in[6][7] = Narrow(-z[29] + z[31] - z[33] + z[35] + z[44] - z[46] + z[48]);
  in[7][0] = Narrow(z[36] - z[38] + z[40] - z[42]);
  in[7][1] = Narrow(-z[28] + z[30] - z[32] + z[34] - z[43] + z[45] - z[47]);
  in[7][2] = Narrow(z[22] - z[24] + z[26] - z[36] - z[42] - z[49] + z[51] - z[53]);
  in[7][3] = Narrow(z[15] - z[17] + z[19] - z[34] - z[43] - z[54] + z[56]);
  in[7][4] = Narrow(z[11] - z[13] - z[22] + z[26] + z[49] - z[53] + z[58] - z[60]);
  in[7][5] = Narrow(-z[6] + z[8] - z[19] + z[30] + z[47] - z[54] - z[61]);
  in[7][6] = Narrow(z[4] - z[11] - z[13] + z[38] + z[40] - z[58] - z[60] - z[63]);
  in[7][7] = Narrow(z[1] - z[8] - z[17] + z[32] + z[45] - z[56] - z[61]);

  int16_t out[8][8];
  for (int c = 0; c < 8; ++c) LeeIdct8(in[c], out[c]);

  using ombj::dct::kColumnPairs;
  for (int j = 0; j < 4; ++j) {
    for (int r = 0; r < 8; ++r) {
      const ombj::dct::ColumnPair& pair = kColumnPairs[j][r];
      const int16_t even = out[2 * j][r];
      const int16_t odd = pair.negate ? Narrow(-out[2 * j + 1][r]) : out[2 * j + 1][r];
      block[r * 8 + pair.column] = Narrow((Narrow(even + odd) + 4) >> 3);
      block[r * 8 + 7 - pair.column] = Narrow((Narrow(even - odd) + 4) >> 3);
    }
  }
}

void TNim::FillQuantizedImage(unsigned char* target) {
  image_data = target;
  ResetBlockCursors();
  int16_t lastDc[3] = {0, 0, 0};
  const int32_t m = is_gray ? 8 : 16;
  ombj::ProgressPacer pacer(30, strip_start, m);
  if (strip_start > 0) {
    for (int32_t t = strip_start; t >= 0; t -= m) {
      pacer.Tick();
      ReconstructMcuRow(t + m - 1, m, lastDc);
    }
  }
  if (rest_rows > 0) ReconstructMcuRow(rest_rows - 1, rest_rows, lastDc);
}

// One row of MCUs whose top image row is memory row topRow of the target.
// The blocks are turned into samples in place, so this runs once per write.
void TNim::ReconstructMcuRow(int32_t topRow, int32_t rows, int16_t* lastDc) {
  const int32_t m = is_gray ? 8 : 16;
  const int blocksPerMcu = is_gray ? 1 : 6;
  for (int32_t x = 0; x < image_width; x += m) {
    if (!progressive_mode) {
      // The sequential coder left DC differences in scan order.
      for (int b = 0; b < blocksPerMcu; ++b) {
        const int component = b < 4 ? 0 : b - 3;
        block_ptr[b][0] = static_cast<int16_t>(block_ptr[b][0] + lastDc[component]);
        lastDc[component] = block_ptr[b][0];
      }
    }
    for (int b = 0; b < blocksPerMcu; ++b) rev_dct(block_ptr[b], dequant_tbl[b < 4 ? 0 : 1]);
    WriteMcuPixels(topRow, x, rows, image_width - x < m ? image_width - x : m);
    for (int b = 0; b < blocksPerMcu; ++b) block_ptr[b] += b < 4 ? mcu_y_step : mcu_c_step;
  }
}

// Writes the rows x cols pixels of the MCU at pixel column `column` that lie
// inside the image; row padding and everything outside stay untouched.
void TNim::WriteMcuPixels(int32_t topRow, int32_t column, int32_t rows, int32_t cols) {
  const uint8_t* transform = range_limit_tab + kTransformEntry;
  const uint8_t* sample = range_limit_tab + kSampleEntry;
  if (is_gray) {
    const int16_t* block = block_ptr[0];
    for (int32_t r = 0; r < rows; ++r) {
      unsigned char* out = image_data + static_cast<ptrdiff_t>(topRow - r) * row_bytes + column;
      for (int32_t c = 0; c < cols; ++c) out[c] = transform[block[r * 8 + c] & 1023];
    }
    return;
  }
  const int32_t* crToRed = ycc_rgb_tab[0];
  const int32_t* cbToBlue = ycc_rgb_tab[1];
  const int32_t* crToGreen = ycc_rgb_tab[2];
  const int32_t* cbToGreen = ycc_rgb_tab[3];
  const int16_t* cb = block_ptr[4];
  const int16_t* cr = block_ptr[5];
  for (int32_t r = 0; r < rows; ++r) {
    unsigned char* out =
        image_data + static_cast<ptrdiff_t>(topRow - r) * row_bytes + static_cast<ptrdiff_t>(column) * 3;
    for (int32_t c = 0; c < cols; ++c, out += 3) {
      const int16_t* luma = block_ptr[(r / 8) * 2 + c / 8];
      const int y = transform[luma[(r % 8) * 8 + c % 8] & 1023];
      const int chroma = (r / 2) * 8 + c / 2;
      const int cbValue = transform[cb[chroma] & 1023];
      const int crValue = transform[cr[chroma] & 1023];
      out[0] = sample[y + cbToBlue[cbValue]];
      out[1] = sample[y + ((cbToGreen[cbValue] + crToGreen[crValue]) >> 16)];
      out[2] = sample[y + crToRed[crValue]];
    }
  }
}
