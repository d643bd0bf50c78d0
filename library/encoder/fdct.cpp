// The forward DCT of one 8x8 block, in 16-bit fixed point.
//
// The 2-D transform follows Cho and Lee: a pre-addition stage folds the
// block into the inputs of eight 1-D 8-point DCTs K0..K7 (each done with
// B. G. Lee's fast algorithm), and a post-addition stage combines their
// outputs into the 64 coefficients. The output is 8 * F(u, v) of T.81 A.3.3
// in zigzag order (the DC coefficient is the sum of the 64 samples). Every
// step of the arithmetic below is fixed: the coefficients feed the quantizer
// and so the bytes of the file.
#include "encoder/dct_common.h"
#include "ombjplug/nim.h"

namespace {

using ombj::dct::Narrow;
using ombj::dct::Product;

// One 8-point DCT-II (unnormalized: y_k = sum x_n cos((2n + 1) k pi / 16)).
// The multipliers are 1/(2 cos(k pi / 16)), 1/(2 cos(k pi / 8)) and
// 1/(2 cos(pi / 4)) in 1.15, 1.14 and 3.13 fixed point.
void LeeDct8(const int16_t x[8], int16_t y[8]) {
  const int16_t a0 = Narrow(x[0] + x[7]), a1 = Narrow(x[1] + x[6]);
  const int16_t a2 = Narrow(x[2] + x[5]), a3 = Narrow(x[3] + x[4]);
  const int16_t t0 = Narrow(a0 + a3), t1 = Narrow(a1 + a2);
  const int16_t t2 = Product(a0 - a3, 17734, 15);
  const int16_t t3 = Product(a1 - a2, 21407, 14);
  const int16_t d07 = Product(x[0] - x[7], 16705, 15);
  const int16_t d34 = Product(x[3] - x[4], 20995, 13);
  const int16_t d25 = Product(x[2] - x[5], 29490, 15);
  const int16_t d16 = Product(x[1] - x[6], 19705, 15);
  const int16_t e0 = Narrow(d07 + d34), e1 = Narrow(d25 + d16);
  const int16_t f0 = Product(d07 - d34, 17734, 15);
  const int16_t f1 = Product(d16 - d25, 21407, 14);
  y[0] = Narrow(t0 + t1);
  y[4] = Product(t0 - t1, 23171, 15);
  y[6] = Product(t2 - t3, 23171, 15);
  y[2] = Narrow(y[6] + t2 + t3);
  y[7] = Product(f0 - f1, 23171, 15);
  const int16_t g = Product(e0 - e1, 23171, 15);
  y[5] = Narrow(g + y[7]);
  const int16_t w = Narrow(y[7] + f0 + f1);
  y[3] = Narrow(w + g);
  y[1] = Narrow(w + e0 + e1);
}

// The first row and column carry sqrt(2) once: (sum * 23171 + 8192) >> 14.
inline int16_t Sqrt2(int16_t sum) { return Product(sum, 23171, 14); }

}  // namespace

void TNim::fwd_dct(int16_t* block) {
  using ombj::dct::kColumnPairs;
  // Pre-addition: input r of K(2j) is the sum, input r of K(2j + 1) the
  // (possibly negated) difference, of the column pair that row r and j select.
  int16_t in[8][8];
  for (int j = 0; j < 4; ++j) {
    for (int r = 0; r < 8; ++r) {
      const ombj::dct::ColumnPair& pair = kColumnPairs[j][r];
      const int16_t left = block[r * 8 + pair.column];
      const int16_t right = block[r * 8 + 7 - pair.column];
      const int16_t difference = Narrow(left - right);
      in[2 * j][r] = Narrow(left + right);
      in[2 * j + 1][r] = pair.negate ? Narrow(-difference) : difference;
    }
  }
  int16_t k[8][8];
  for (int c = 0; c < 8; ++c) LeeDct8(in[c], k[c]);

  // Post-addition: coefficient k of the zigzag order, (v, u) = (vertical,
  // horizontal frequency), from the kernel outputs k[c][i].
  block[0] = Narrow(k[0][0] + k[2][0] + k[4][0] + k[6][0]);  // (0, 0)
  block[1] = Sqrt2(Narrow(k[1][1] + k[3][3] + k[5][5] + k[7][7]));  // (0, 1)
  block[2] = Sqrt2(Narrow(k[0][1] + k[2][1] + k[4][1] + k[6][1]));  // (1, 0)
  block[3] = Sqrt2(Narrow(k[0][2] + k[2][2] + k[4][2] + k[6][2]));  // (2, 0)
  block[4] = Narrow(k[1][0] + k[1][2] + k[3][2] + k[3][4] + k[5][4] + k[5][6] + k[7][6]);  // (1, 1)
  block[5] = Sqrt2(Narrow(k[0][2] + k[2][6] - k[4][6] - k[6][2]));  // (0, 2)
  block[6] = Sqrt2(Narrow(k[1][3] - k[3][7] - k[5][1] - k[7][5]));  // (0, 3)
  block[7] = Narrow(k[0][1] + k[0][3] + k[2][5] + k[2][7] - k[4][5] - k[4][7] - k[6][1] - k[6][3]);  // (1, 2)
  block[8] = Narrow(k[1][1] + k[1][3] + k[3][1] + k[3][5] + k[5][3] + k[5][7] + k[7][5] - k[7][7]);  // (2, 1)
  block[9] = Sqrt2(Narrow(k[0][3] + k[2][3] + k[4][3] + k[6][3]));  // (3, 0)
  block[10] = Sqrt2(Narrow(k[0][4] + k[2][4] + k[4][4] + k[6][4]));  // (4, 0)
  block[11] = Narrow(k[1][2] + k[1][4] + k[3][0] + k[3][6] + k[5][2] + k[7][4] - k[7][6]);  // (3, 1)
  block[12] = Narrow(k[0][0] + k[0][4] + k[2][4] - k[4][4] - k[6][0] - k[6][4]);  // (2, 2)
  block[13] = Narrow(k[1][2] + k[1][4] - k[3][6] - k[5][0] - k[5][2] - k[7][4] - k[7][6]);  // (1, 3)
  block[14] = Sqrt2(Narrow(k[0][4] - k[2][4] - k[4][4] + k[6][4]));  // (0, 4)
  block[15] = Sqrt2(Narrow(k[1][5] - k[3][1] + k[5][7] + k[7][3]));  // (0, 5)
  block[16] = Narrow(k[0][3] + k[0][5] - k[2][3] - k[2][5] - k[4][3] - k[4][5] + k[6][3] + k[6][5]);  // (1, 4)
  block[17] = Narrow(k[1][1] + k[1][5] - k[3][5] + k[3][7] - k[5][1] - k[5][3] - k[7][3] - k[7][7]);  // (2, 3)
  block[18] = Narrow(k[0][1] + k[0][5] + k[2][3] - k[2][7] - k[4][3] + k[4][7] - k[6][1] - k[6][5]);  // (3, 2)
  block[19] = Narrow(k[1][3] + k[1][5] + k[3][1] + k[3][7] + k[5][1] - k[5][7] + k[7][3] - k[7][5]);  // (4, 1)
  block[20] = Sqrt2(Narrow(k[0][5] + k[2][5] + k[4][5] + k[6][5]));  // (5, 0)
  block[21] = Sqrt2(Narrow(k[0][6] + k[2][6] + k[4][6] + k[6][6]));  // (6, 0)
  block[22] = Narrow(k[1][4] + k[1][6] + k[3][2] + k[5][0] - k[5][6] + k[7][2] - k[7][4]);  // (5, 1)
  block[23] = Narrow(k[0][2] + k[0][6] + k[2][2] - k[2][6] - k[4][2] + k[4][6] - k[6][2] - k[6][6]);  // (4, 2)
  block[24] = Narrow(k[1][0] + k[1][6] - k[3][4] + k[3][6] - k[5][2] - k[5][4] - k[7][2]);  // (3, 3)
  block[25] = Narrow(k[0][2] + k[0][6] - k[2][2] - k[2][6] - k[4][2] - k[4][6] + k[6][2] + k[6][6]);  // (2, 4)
  block[26] = Narrow(k[1][4] + k[1][6] - k[3][0] - k[3][2] + k[5][6] + k[7][2] + k[7][4]);  // (1, 5)
  block[27] = Sqrt2(Narrow(k[0][6] - k[2][2] + k[4][2] - k[6][6]));  // (0, 6)
  block[28] = Sqrt2(Narrow(k[1][7] - k[3][5] + k[5][3] - k[7][1]));  // (0, 7)
  block[29] = Narrow(k[0][5] + k[0][7] - k[2][1] - k[2][3] + k[4][1] + k[4][3] - k[6][5] - k[6][7]);  // (1, 6)
  block[30] = Narrow(k[1][3] + k[1][7] - k[3][1] - k[3][3] + k[5][5] - k[5][7] + k[7][1] + k[7][5]);  // (2, 5)
  block[31] = Narrow(k[0][1] + k[0][7] - k[2][1] - k[2][7] - k[4][1] - k[4][7] + k[6][1] + k[6][7]);  // (3, 4)
  block[32] = Narrow(k[1][1] + k[1][7] - k[3][3] + k[3][5] - k[5][3] - k[5][5] - k[7][1] + k[7][7]);  // (4, 3)
  block[33] = Narrow(k[0][3] + k[0][7] + k[2][1] - k[2][5] - k[4][1] + k[4][5] - k[6][3] - k[6][7]);  // (5, 2)
  block[34] = Narrow(k[1][5] + k[1][7] + k[3][3] - k[3][7] + k[5][1] - k[5][5] + k[7][1] - k[7][3]);  // (6, 1)
  block[35] = Sqrt2(Narrow(k[0][7] + k[2][7] + k[4][7] + k[6][7]));  // (7, 0)
  block[36] = Narrow(k[1][6] + k[3][4] - k[3][6] + k[5][2] - k[5][4] + k[7][0] - k[7][2]);  // (7, 1)
  block[37] = Narrow(k[0][4] + k[2][0] - k[2][4] - k[4][0] + k[4][4] - k[6][4]);  // (6, 2)
  block[38] = Narrow(k[1][2] - k[3][2] + k[3][4] - k[5][4] - k[5][6] - k[7][0] + k[7][6]);  // (5, 3)
  block[39] = Narrow(k[0][0] - k[2][0] - k[4][0] + k[6][0]);  // (4, 4)
  block[40] = Narrow(k[1][2] - k[3][2] - k[3][4] + k[5][4] - k[5][6] + k[7][0] + k[7][6]);  // (3, 5)
  block[41] = Narrow(k[0][4] - k[2][0] - k[2][4] + k[4][0] + k[4][4] - k[6][4]);  // (2, 6)
  block[42] = Narrow(k[1][6] - k[3][4] - k[3][6] + k[5][2] + k[5][4] - k[7][0] - k[7][2]);  // (1, 7)
  block[43] = Narrow(k[1][5] - k[1][7] - k[3][3] - k[3][7] + k[5][1] + k[5][5] - k[7][1] - k[7][3]);  // (2, 7)
  block[44] = Narrow(k[0][3] - k[0][7] - k[2][1] - k[2][5] + k[4][1] + k[4][5] - k[6][3] + k[6][7]);  // (3, 6)
  block[45] = Narrow(k[1][1] - k[1][7] - k[3][3] - k[3][5] + k[5][3] - k[5][5] + k[7][1] + k[7][7]);  // (4, 5)
  block[46] = Narrow(k[0][1] - k[0][7] - k[2][1] + k[2][7] - k[4][1] + k[4][7] + k[6][1] - k[6][7]);  // (5, 4)
  block[47] = Narrow(k[1][3] - k[1][7] - k[3][1] + k[3][3] - k[5][5] - k[5][7] - k[7][1] + k[7][5]);  // (6, 3)
  block[48] = Narrow(k[0][5] - k[0][7] + k[2][1] - k[2][3] - k[4][1] + k[4][3] - k[6][5] + k[6][7]);  // (7, 2)
  block[49] = Narrow(k[1][4] - k[1][6] - k[3][0] + k[3][2] - k[5][6] - k[7][2] + k[7][4]);  // (7, 3)
  block[50] = Narrow(k[0][2] - k[0][6] - k[2][2] + k[2][6] - k[4][2] + k[4][6] + k[6][2] - k[6][6]);  // (6, 4)
  block[51] = Narrow(k[1][0] - k[1][6] - k[3][4] - k[3][6] + k[5][2] - k[5][4] + k[7][2]);  // (5, 5)
  block[52] = Narrow(k[0][2] - k[0][6] - k[2][2] - k[2][6] + k[4][2] + k[4][6] - k[6][2] + k[6][6]);  // (4, 6)
  block[53] = Narrow(k[1][4] - k[1][6] - k[3][2] + k[5][0] + k[5][6] - k[7][2] - k[7][4]);  // (3, 7)
  block[54] = Narrow(k[1][3] - k[1][5] - k[3][1] + k[3][7] + k[5][1] + k[5][7] - k[7][3] - k[7][5]);  // (4, 7)
  block[55] = Narrow(k[0][1] - k[0][5] - k[2][3] - k[2][7] + k[4][3] + k[4][7] - k[6][1] + k[6][5]);  // (5, 6)
  block[56] = Narrow(k[1][1] - k[1][5] - k[3][5] - k[3][7] + k[5][1] - k[5][3] + k[7][3] - k[7][7]);  // (6, 5)
  block[57] = Narrow(k[0][3] - k[0][5] - k[2][3] + k[2][5] - k[4][3] + k[4][5] + k[6][3] - k[6][5]);  // (7, 4)
  block[58] = Narrow(k[1][2] - k[1][4] - k[3][6] + k[5][0] - k[5][2] + k[7][4] - k[7][6]);  // (7, 5)
  block[59] = Narrow(k[0][0] - k[0][4] - k[2][4] + k[4][4] - k[6][0] + k[6][4]);  // (6, 6)
  block[60] = Narrow(k[1][2] - k[1][4] - k[3][0] + k[3][6] + k[5][2] - k[7][4] - k[7][6]);  // (5, 7)
  block[61] = Narrow(k[1][1] - k[1][3] - k[3][1] + k[3][5] + k[5][3] - k[5][7] - k[7][5] - k[7][7]);  // (6, 7)
  block[62] = Narrow(k[0][1] - k[0][3] - k[2][5] + k[2][7] + k[4][5] - k[4][7] - k[6][1] + k[6][3]);  // (7, 6)
  block[63] = Narrow(k[1][0] - k[1][2] - k[3][2] + k[3][4] + k[5][4] - k[5][6] - k[7][6]);  // (7, 7)
}
