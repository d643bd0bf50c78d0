// The encoder's first stages against known answers: quality tables, the
// adaptive quantizer, the MCU grid, colour conversion with its subsampling
// and edge rules, and the exact integer arithmetic of the forward DCT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "encoder/color_convert.h"
#include "encoder/fdct.h"
#include "encoder/nim_internal.h"
#include "encoder/quantize_lanes.h"
#include "encoder/tables.h"
#include "ombjplug/ombjplug.h"
#include "support/test_images.h"

namespace {

using omb_test::PackedDib;
using omb_test::Rgb;
using N = TNimInternals;

// Builds an encoder over the test bitmap, with a fresh memory stream and null for the remaining
// arguments. The tests then drive single stages through TNimInternals, and each keeps its
// PackedDib alive in the same scope as the encoder that was given its header.
std::unique_ptr<TNim> EncoderFor(PackedDib& dib) {
  return std::make_unique<TNim>(dib.bmi(), nullptr, new TMemoryStream(), nullptr);
}

// Deterministic colour bitmap: each pixel depends only on its position and the image size, so
// SampleModel can read the same pixels back from the dib.
PackedDib Pattern(int w, int h) {
  return PackedDib::Color(w, h, [w, h](int x, int y) { return omb_test::PatternPixel(x, y, w, h); });
}

PackedDib GrayPattern(int w, int h) {
  return PackedDib::Gray(w, h, [w, h](int x, int y) {
    const Rgb c = omb_test::PatternPixel(x, y, w, h);
    // The weights add up to 4, so the largest result is (255 + 2 * 255 + 255) / 4 = 255 and the
    // cast to a byte loses nothing.
    return static_cast<uint8_t>((c.r + 2 * c.g + c.b) / 4);
  });
}

// --- Quality and quantization ------------------------------------------------

struct QualityCase {
  // Passed for both arguments of FillTables. The scale runs from the finest table at 0 to the
  // coarsest at 255, so larger numbers mean larger divisors.
  int quality;
  int dc, at11, at99, at121;  // luminance entries whose base is 16, 11, 99, 121
};

TEST(EncoderQuantTables, QualityCurveGivesTheDqtValues) {
  // Natural positions of the base values 16 (0), 11 (1), 99 (63), 121 (53).
  const QualityCase cases[] = {
      {0, 1, 1, 1, 1},         {1, 1, 1, 1, 1},          {64, 8, 6, 50, 61},   {127, 16, 11, 98, 120},
      {128, 16, 11, 102, 124}, {200, 48, 33, 255, 255}, {255, 72, 50, 255, 255},
  };
  // The image only serves to construct an encoder; the table checks never look at its pixels.
  PackedDib dib = Pattern(8, 8);
  auto nim = EncoderFor(dib);
  // quant_tbl is stored in zigzag order while the cases name natural positions, so this searches
  // for the k that maps to the wanted one. Natural position 8, for example, is found at k = 2.
  auto atNatural = [&](int natural) {
    for (int k = 0; k < 64; ++k)
      if (ombj::kZigzagToNatural[k] == natural) return static_cast<int>(N::quant_tbl(*nim, 0)[k]);
    // -1 can't match an expected entry, which lies in 1..255, so a natural position absent from
    // the zigzag map makes the check fail.
    return -1;
  };
  // One encoder serves all the cases, so each FillTables call must fully replace what the previous
  // quality left in the table.
  for (const QualityCase& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality));
    N::FillTables(*nim, c.quality, c.quality);
    EXPECT_EQ(atNatural(0), c.dc);
    EXPECT_EQ(atNatural(1), c.at11);
    EXPECT_EQ(atNatural(63), c.at99);
    EXPECT_EQ(atNatural(53), c.at121);
  }
}

TEST(EncoderQuantTables, FinestQualitiesAreAllOnesAndCoarsestSaturates) {
  PackedDib dib = Pattern(8, 8);
  auto nim = EncoderFor(dib);
  // Both 0 and 1 must give a divisor of 1 at every position of both tables, so the two lowest
  // settings are equivalent.
  for (int q : {0, 1}) {
    N::FillTables(*nim, q, q);
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 64; ++k) ASSERT_EQ(N::quant_tbl(*nim, t)[k], 1) << "q " << q << " table " << t;
  }
  // At 255 the bases grow about 4.5 times (16 becomes 72) and are capped at 255, the largest 8-bit
  // entry. Base 57 would give 256.5 and is capped; base 56 gives 252 and is not. That is where the
  // 57 below comes from.
  N::FillTables(*nim, 255, 255);
  const uint8_t* bases[2] = {ombj::kLuminanceQuantBase, ombj::kChrominanceQuantBase};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) {
      // The base tables are in natural order and k is a zigzag position, so the index has to go
      // through the map before the two can be compared.
      const int base = bases[t][ombj::kZigzagToNatural[k]];
      if (base >= 57) EXPECT_EQ(N::quant_tbl(*nim, t)[k], 255) << "table " << t << " position " << k;
      else EXPECT_LT(N::quant_tbl(*nim, t)[k], 255) << "table " << t << " position " << k;
    }
  }
}

TEST(EncoderQuantTables, DequantizationFoldsSqrt2IntoTheFirstRowAndColumn) {
  PackedDib dib = Pattern(8, 8);
  auto nim = EncoderFor(dib);
  // Two different qualities, so the check isn't limited to tables built from one shared setting.
  N::FillTables(*nim, 64, 100);
  // Zigzag positions of the first row and first column without DC: 7 + 7 = 14 entries. Position 0
  // is left out on purpose, as its dequantizer equals the plain table value.
  const int folded[] = {1, 2, 3, 5, 6, 9, 10, 14, 15, 20, 21, 27, 28, 35};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) {
      const bool isFolded = std::find(std::begin(folded), std::end(folded), k) != std::end(folded);
      // 23171 is about sqrt(2) * 2^14 (23170.5). The other entries carry no scale at all, so a
      // table value of 8 gives 185368 at a folded position and 8 elsewhere.
      EXPECT_EQ(N::dequant_tbl(*nim, t)[k], N::quant_tbl(*nim, t)[k] * (isFolded ? 23171 : 1))
          << "table " << t << " position " << k;
    }
  }
}

// One coefficient quantized with divisor 8. The expected value depends on which branch the block
// takes, and that is decided by the activity and the threshold, not by the value itself.
struct QuantizeCase {
  const char* name;
  int16_t value;
  int32_t threshold;
  bool busy;  // activity made larger than the threshold
  int16_t expected;
};

// Every instruction set's quantizer this processor can run.
struct Quantizer {
  const char* name;
  // Arguments are the block, which is quantized in place, the divisors, the three reciprocal rows
  // that ComputeReciprocals derives from those same divisors, and the activity threshold.
  void (*quantize)(int16_t*, const int16_t*, const uint16_t (*)[64], int32_t);
};
// SSE2 is listed unconditionally, so the tests that loop over this list have at least one form to
// check.
std::vector<Quantizer> QuantizerForms() {
  std::vector<Quantizer> forms = {{"SSE2", ombj::quant::QuantizeBlockSse2}};
#if defined(OMBJ_WITH_AVX2)
  // The build flag only says the AVX2 code was compiled in. The processor must be asked as well,
  // because running it without support would raise an illegal instruction.
  if (ombj::simd::HasAvx2()) forms.push_back({"AVX2", ombj::quant::QuantizeBlockAvx2});
#endif
  return forms;
}

// Busy blocks round halves away from zero: (3 + 4) / 8 = 0, (4 + 4) / 8 = 1, (12 + 4) / 8 = 2.
// Smooth blocks send every magnitude below the whole divisor to 0, so 7 vanishes, but from 8
// upwards they round the same way and 12 still gives 2. The last case has 7000 of activity against
// threshold 6000 and yet expects the dead zone: 6000 switches the busy branch off.
TEST(EncoderQuantizer, DeadZoneForSmoothBlocksRoundingForBusyOnes) {
  // Divisor 8 everywhere (DQT value 1); the value under test sits at DC, the
  // activity comes from positions 10..63.
  const QuantizeCase cases[] = {
      {"busy 3", 3, 180, true, 0},      {"busy 4", 4, 180, true, 1},       {"busy -4", -4, 180, true, -1},
      {"busy 12", 12, 180, true, 2},    {"smooth 7", 7, 180, false, 0},    {"smooth 8", 8, 180, false, 1},
      {"smooth 12", 12, 180, false, 2}, {"smooth -7", -7, 180, false, 0},  {"max threshold 4", 4, 6000, true, 0},
  };
  PackedDib dib = Pattern(8, 8);
  auto nim = EncoderFor(dib);
  int16_t divisors[64];
  std::fill(std::begin(divisors), std::end(divisors), int16_t{8});
  for (const QuantizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t block[64] = {};
    block[0] = c.value;
    // 7000 of activity in positions 10..63 (busy) or none (smooth); the
    // activity coefficients are multiples of 8 so their own result is exact.
    if (c.busy) block[63] = 7000;
    // The block is overwritten with the quantized values, which is why it is rebuilt for every
    // case.
    N::Quantize(*nim, block, divisors, c.threshold);
    EXPECT_EQ(block[0], c.expected);
    // 7000 / 8 is exactly 875, and that magnitude lies far above the dead zone, so the result is
    // the same in both branches.
    EXPECT_EQ(block[63], c.busy ? 875 : 0);
  }
}

TEST(EncoderQuantizer, ActivityIsTheSumOverTheHighPositionsAgainstTheThreshold) {
  PackedDib dib = Pattern(8, 8);
  auto nim = EncoderFor(dib);
  int16_t divisors[64];
  std::fill(std::begin(divisors), std::end(divisors), int16_t{8});
  // The two values straddle the threshold. 180 against 180 must stay smooth and 181 must be busy,
  // which pins the comparison as strictly greater.
  for (int activity : {180, 181}) {
    int16_t block[64] = {};
    block[1] = 4;  // not counted: below position 10
    // If position 9 were counted, its 600 alone would make both blocks busy, and the case of 180
    // would fail.
    block[9] = 600;
    // Together with the -100 at position 40 the magnitudes add up to the activity: 80 + 100 = 180.
    // A signed sum would give -20 and never reach the threshold.
    block[10] = static_cast<int16_t>(activity - 100);
    block[40] = -100;
    N::Quantize(*nim, block, divisors, 180);
    EXPECT_EQ(block[1], activity > 180 ? 1 : 0) << "activity " << activity;
  }
  // Nothing above position 9: the dead zone whatever the threshold.
  int16_t block[64] = {};
  block[0] = 4;
  block[9] = 30000;
  // Even with threshold 0 the block is smooth: the activity is 0, and 0 is not greater than 0. The
  // 4 at DC therefore falls into the dead zone.
  N::Quantize(*nim, block, divisors, 0);
  EXPECT_EQ(block[0], 0);
}

TEST(EncoderQuantizer, ActivityBeyondSixteenBitsStillCountsAsBusy) {
  // Activities of 2^16 and more (magnitudes up to 32768 at 54 positions)
  // against thresholds at the edges, with every instruction set's quantizer.
  // The probe at position 1 (not counted) shows the branch: 4 / 8 rounds to
  // 1 in a busy block and falls in the dead zone of a smooth one.
  struct Case {
    const char* name;
    // Positions 10 and 26 are 16 apart, so they share a lane in vectors of 8 and of 16 words; 11
    // falls in the neighbouring lane.
    int16_t high[3];  // positions 10, 26 (the same vector lane) and 11
    int32_t threshold;
    bool busy;
  };
  // Two times 32768 is 65536, which a 16-bit sum would wrap to 0 and take for a smooth block.
  // 32767 + 32767 = 65534 still fits one unsigned lane, and the 2 from the next lane carries the
  // total over the limit when lanes are added. The pair around 5999 checks the strict comparison
  // again, and the last case checks that threshold 6000 means smooth however large the activity
  // is.
  const Case cases[] = {
      {"two -32768, 65536 in all", {-32768, -32768, 0}, 5999, true},
      {"three 32767", {32767, 32767, 32767}, 5999, true},
      {"exactly 65535", {32767, 32767, 1}, 5999, true},
      {"65536 across lanes", {32767, 32767, 2}, 5999, true},
      {"6000 over 5999", {3000, 2999, 1}, 5999, true},
      {"5999 at 5999", {3000, 2998, 1}, 5999, false},
      {"65536 at threshold 6000", {-32768, -32768, 0}, 6000, false},
  };
  const std::vector<Quantizer> quantizers = QuantizerForms();
  int16_t divisors[64];
  std::fill(std::begin(divisors), std::end(divisors), int16_t{8});
  uint16_t recip[3][64];
  // The reciprocals must come from the same divisors that are passed to the quantizer; the two
  // arrays describe one table.
  N::ComputeReciprocals(divisors, recip);
  for (const Quantizer& quantizer : quantizers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(quantizer.name) + ": " + c.name);
      int16_t block[64] = {};
      // Position 1 lies below the counted range, so the probe reveals the branch without adding to
      // the activity.
      block[1] = 4;
      block[10] = c.high[0];
      block[26] = c.high[1];
      block[11] = c.high[2];
      quantizer.quantize(block, divisors, recip, c.threshold);
      EXPECT_EQ(block[1], c.busy ? 1 : 0);
    }
  }
}

TEST(EncoderQuantizer, EqualsTheDivisionForEveryDivisorAndEveryValue) {
  // Every divisor the tables can hold (8 x DQT value) and a few others, each
  // at all 64 positions, against every 16-bit value, in both branches, with
  // every instruction set's quantizer.
  const std::vector<Quantizer> quantizers = QuantizerForms();
  std::vector<int> divisors;
  for (int v = 1; v <= 255; ++v) divisors.push_back(8 * v);
  // Divisors beyond the multiples of 8: 1, where half the divisor is 0, small and larger odd ones
  // whose half is rounded down, and 32767, the largest an int16_t holds.
  for (int d : {1, 2, 3, 5, 7, 9, 1001, 2047, 4095, 32767}) divisors.push_back(d);
  for (const Quantizer& quantizer : quantizers) {
    SCOPED_TRACE(quantizer.name);
    for (int d : divisors) {
      int16_t table[64];
      std::fill(std::begin(table), std::end(table), static_cast<int16_t>(d));
      uint16_t recip[3][64];
      N::ComputeReciprocals(table, recip);
      for (bool busy : {false, true}) {
        // Steps of 64 put each of the 65536 values into exactly one block: the last block starts
        // at 32704 and ends at 32767, so the cast below never overflows.
        for (int first = -32768; first < 32768; first += 64) {
          int16_t block[64];
          for (int k = 0; k < 64; ++k) block[k] = static_cast<int16_t>(first + k);
          // Threshold -1: every block is busy; 6000: none is.
          quantizer.quantize(block, table, recip, busy ? -1 : 6000);
          for (int k = 0; k < 64; ++k) {
            // The magnitude is taken in int, because 32768, the magnitude of -32768, doesn't fit
            // in 16 bits.
            const int v = first + k, magnitude = v < 0 ? -v : v, h = d / 2;
            // The busy cutoff d - h is the smallest magnitude that rounds to 1. For d = 3, h is 1:
            // magnitude 1 gives 0 and 2 gives (2 + 1) / 3 = 1. In the smooth branch the cutoff is
            // d itself, so 2 gives 0 and 3 gives 1.
            const int q = magnitude < (busy ? d - h : d) ? 0 : (magnitude + h) / d;
            // The sign goes back on after the division, so rounding is symmetric around zero. With
            // divisor 1 the value -32768 gives q = 32768, and -q still fits. The first mismatch
            // ends the test, which avoids a flood of failures from this many combinations.
            if (block[k] != static_cast<int16_t>(v < 0 ? -q : q))
              FAIL() << "divisor " << d << (busy ? " busy" : " smooth") << " value " << v << ": " << block[k];
          }
        }
      }
    }
  }
}

// --- MCU grid and colour transform -----------------------------------------

TEST(EncoderGeometry, GridOfSmallImages) {
  struct Case {
    int w, h;
    bool gray;
    // The MCU is 16 pixels square for colour and 8 for gray. In these cases strip_start is the
    // height less one MCU, but not below 0: 480 - 16 = 464 and 10 - 8 = 2, while 3 rows of gray
    // give 0.
    int strip_start, rest_rows, full_width, rest_cols, padded_w, padded_h;
  };
  // 16x16 is the odd one out: its height is a whole MCU, yet rest_rows is 16 and not 0, unlike
  // 640x480. A colour image no taller than one MCU counts as a bottom edge, while a width of
  // exactly 16 leaves rest_cols at 0.
  const Case cases[] = {
      {17, 17, false, 1, 1, 16, 1, 32, 32}, {16, 16, false, 0, 16, 16, 0, 16, 16},
      {1, 1, false, 0, 1, 0, 1, 16, 16},    {640, 480, false, 464, 0, 640, 0, 640, 480},
      {8, 3, true, 0, 3, 8, 0, 8, 8},       {10, 10, true, 2, 2, 8, 2, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    PackedDib dib = c.gray ? GrayPattern(c.w, c.h) : Pattern(c.w, c.h);
    auto nim = EncoderFor(dib);
    EXPECT_EQ(N::is_gray(*nim), c.gray);
    EXPECT_EQ(N::strip_start(*nim), c.strip_start);
    EXPECT_EQ(N::rest_rows(*nim), c.rest_rows);
    EXPECT_EQ(N::full_width(*nim), c.full_width);
    EXPECT_EQ(N::rest_cols(*nim), c.rest_cols);
    EXPECT_EQ(N::padded_width(*nim), c.padded_w);
    EXPECT_EQ(N::padded_height(*nim), c.padded_h);
  }
}

// The DCT's DC is the plain sum of the 64 samples, so a uniform block gives 64 times its
// level-shifted sample and zeros elsewhere. For red, Y is (19595 * 255 - 8355840) >> 16; the
// quotient is about -51.3, and the shift rounds it down to -52.
TEST(EncoderTransform, UniformImagesGiveOnlyTheExactDc) {
  // Pure red: Y = -52; Cb 84 and Cr 255 before the chroma's -128.
  PackedDib red = PackedDib::Color(16, 16, [](int, int) { return Rgb{255, 0, 0}; });
  auto nim = EncoderFor(red);
  N::TransformImage(*nim);
  const int16_t* y = N::coef_buffer(*nim);
  const int16_t* chroma = N::chroma_coefs(*nim);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(y[64 * b], 64 * -52) << "Y" << b;
  // The chroma buffer holds the MCU's Cb block first and its Cr block 64 coefficients later.
  EXPECT_EQ(chroma[0], 64 * (84 - 128));
  EXPECT_EQ(chroma[64], 64 * (255 - 128));
  for (int b = 0; b < 6; ++b) {
    const int16_t* block = b < 4 ? y + 64 * b : chroma + 64 * (b - 4);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(block[k], 0) << "block " << b << " position " << k;
  }

  for (int v : {0, 77, 128, 255}) {
    // 24x16 in gray is 3 by 2 blocks of 8x8, hence the six blocks checked below.
    PackedDib gray = PackedDib::Gray(24, 16, [v](int, int) { return static_cast<uint8_t>(v); });
    auto g = EncoderFor(gray);
    N::TransformImage(*g);
    const int16_t* blocks = N::coef_buffer(*g);
    for (int b = 0; b < 6; ++b) {
      EXPECT_EQ(blocks[64 * b], 64 * (v - 128)) << "value " << v << " block " << b;
      for (int k = 1; k < 64; ++k) ASSERT_EQ(blocks[64 * b + k], 0);
    }
  }
}

// An independent statement of the sampling rules in image coordinates
// (row 0 at the top), producing the level-shifted samples of every block in
// buffer order; the test then applies the DCT to them.
struct SampleModel {
  // 16.16 fixed point. Y comes out already level-shifted, as 8355840 is 127.5 * 65536: a shift by
  // 128 combined with rounding by a half. Cb and Cr keep their offset of 128 until after averaging
  // and aren't rounded, so pure red gives 84 for a Cb of 84.97. Negative sums rely on >> rounding
  // down.
  static void Ycc(Rgb p, int* y, int* cb, int* cr) {
    *y = (19595 * p.r + 38470 * p.g + 7471 * p.b - 8355840) >> 16;
    *cb = (-11059 * p.r + 8388608 - 21709 * p.g + 32768 * p.b) >> 16;
    *cr = (32768 * p.r - 27439 * p.g + 8388608 - 5329 * p.b) >> 16;
  }

  // Returns transformed blocks, not samples: first four luma blocks for each MCU, then two chroma
  // blocks for each MCU, with MCUs running left to right and top to bottom.
  static std::vector<std::vector<int16_t>> Color(const PackedDib& dib) {
    const int w = dib.width(), h = dib.height();
    const int mcuCols = (w + 15) / 16, mcuRows = (h + 15) / 16;
    // The last MCU row takes the bottom-edge rules when it is partial, or
    // when the image is no taller than one MCU; the last column likewise
    // when it is partial.
    const bool bottomEdge = h % 16 != 0 || h <= 16;
    // Unlike the bottom edge, a width of exactly 16 isn't an edge; only a partial last column is.
    const bool rightEdge = w % 16 != 0;
    std::vector<std::vector<int16_t>> luma, chroma;
    for (int R = 0; R < mcuRows; ++R) {
      for (int C = 0; C < mcuCols; ++C) {
        const int rows = std::min(16, h - 16 * R), cols = std::min(16, w - 16 * C);
        const bool bottom = bottomEdge && R == mcuRows - 1;
        const bool right = rightEdge && C == mcuCols - 1;
        int Y[16][16], Cb[16][16], Cr[16][16];
        // Pixels outside the image repeat the last real column and row. For 17x17 the second MCU
        // column has cols = 1, so all 16 of its columns read image column 16.
        for (int r = 0; r < 16; ++r)
          for (int c = 0; c < 16; ++c)
            Ycc(dib.At(16 * C + std::min(c, cols - 1), 16 * R + std::min(r, rows - 1)), &Y[r][c], &Cb[r][c],
                &Cr[r][c]);
        // Holds the block before the current one within this MCU. Block 0 is never flat, because
        // cols and rows are at least 1, so there is always a block to copy from.
        std::vector<int16_t> previous;
        for (int k = 0; k < 4; ++k) {
          std::vector<int16_t> block(64, 0);
          // A luma block wholly outside the image isn't built from repeated pixels: it takes only
          // the DC of the block before it. A flat block can be the source in turn, so in a corner
          // MCU with one real block, block 0's DC passes through 1 and 2 to 3.
          const bool flat = ((k & 1) && cols <= 8) || (k >= 2 && rows <= 8);
          if (flat) {
            block[0] = previous[0];
          } else {
            for (int r = 0; r < 8; ++r)
              for (int c = 0; c < 8; ++c) block[8 * r + c] = static_cast<int16_t>(Y[8 * (k / 2) + r][8 * (k % 2) + c]);
            // Works in place and leaves the coefficients in zigzag order with DC at index 0, which
            // the flat case above reads.
            TNimInternals::fwd_dct(block.data());
          }
          previous = block;
          luma.push_back(block);
        }
        // Three ways to halve the chroma. The corner MCU takes the top left sample of each 2x2
        // group, edge MCUs average with bias 3, and full ones alternate bias 1 and 2 by column. A
        // sum of 6 gives 7 >> 2 = 1 in even columns and 8 >> 2 = 2 in odd ones; on an edge it
        // gives 9 >> 2 = 2.
        for (int (*plane)[16] : {Cb, Cr}) {
          std::vector<int16_t> block(64);
          for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
              const int sum = plane[2 * r][2 * c] + plane[2 * r][2 * c + 1] + plane[2 * r + 1][2 * c] +
                              plane[2 * r + 1][2 * c + 1];
              int v;
              if (bottom && right) v = plane[2 * r][2 * c];
              else if (bottom || right) v = (sum + 3) >> 2;
              else v = (sum + 1 + (c & 1)) >> 2;
              // The level shift comes after the averaging; shifting each sample first would put
              // -512 into the sum, though the offset of 128 has to leave the biases untouched.
              block[8 * r + c] = static_cast<int16_t>(v - 128);
            }
          }
          TNimInternals::fwd_dct(block.data());
          chroma.push_back(block);
        }
      }
    }
    // Joins the two lists into one; the caller splits it again at four sixths of the length.
    luma.insert(luma.end(), chroma.begin(), chroma.end());
    return luma;
  }

  // Gray edges differ from colour: missing columns repeat the last real column, but missing rows
  // repeat the first row of the block. In a 10x10 image the lower blocks hold rows 8 and 9, and
  // their other six rows are copies of row 8.
  static std::vector<std::vector<int16_t>> Gray(const PackedDib& dib) {
    const int w = dib.width(), h = dib.height();
    std::vector<std::vector<int16_t>> blocks;
    for (int R = 0; R < (h + 7) / 8; ++R) {
      for (int C = 0; C < (w + 7) / 8; ++C) {
        const int rows = std::min(8, h - 8 * R), cols = std::min(8, w - 8 * C);
        std::vector<int16_t> block(64);
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c)
            block[8 * r + c] = static_cast<int16_t>(
                dib.GrayAt(8 * C + std::min(c, cols - 1), 8 * R + (r < rows ? r : 0)) - 128);
        TNimInternals::fwd_dct(block.data());
        blocks.push_back(block);
      }
    }
    return blocks;
  }
};

// The sizes include images smaller than one MCU, exact multiples, and remainders up to 8 and above
// 8, which decide whether luma blocks are flat.
TEST(EncoderTransform, EveryBlockFollowsTheSamplingAndEdgeRules) {
  struct Size {
    int w, h;
  };
  const Size colorSizes[] = {{1, 1},   {1, 40},  {40, 1},  {8, 16},  {9, 9},   {15, 15}, {16, 16},
                             {17, 17}, {20, 18}, {24, 40}, {32, 32}, {33, 47}, {41, 24}, {48, 17}};
  for (const Size& s : colorSizes) {
    SCOPED_TRACE("colour " + std::to_string(s.w) + "x" + std::to_string(s.h));
    PackedDib dib = Pattern(s.w, s.h);
    auto nim = EncoderFor(dib);
    N::TransformImage(*nim);
    const auto expected = SampleModel::Color(dib);
    const int16_t* luma = N::coef_buffer(*nim);
    const int16_t* chroma = N::chroma_coefs(*nim);
    // Four of every six blocks are luma. 17x17 has four MCUs, so 24 blocks, of which the first 16
    // are compared with the luma buffer.
    const size_t lumaBlocks = expected.size() / 6 * 4;
    for (size_t b = 0; b < expected.size(); ++b) {
      const int16_t* actual = b < lumaBlocks ? luma + 64 * b : chroma + 64 * (b - lumaBlocks);
      ASSERT_EQ(std::vector<int16_t>(actual, actual + 64), expected[b]) << "block " << b;
    }
  }
  const Size graySizes[] = {{1, 1}, {8, 3}, {8, 8}, {10, 10}, {16, 16}, {17, 9}, {23, 31}};
  for (const Size& s : graySizes) {
    SCOPED_TRACE("gray " + std::to_string(s.w) + "x" + std::to_string(s.h));
    PackedDib dib = GrayPattern(s.w, s.h);
    auto nim = EncoderFor(dib);
    N::TransformImage(*nim);
    const auto expected = SampleModel::Gray(dib);
    for (size_t b = 0; b < expected.size(); ++b) {
      const int16_t* actual = N::coef_buffer(*nim) + 64 * b;
      ASSERT_EQ(std::vector<int16_t>(actual, actual + 64), expected[b]) << "block " << b;
    }
  }
}

TEST(EncoderTransform, ColourConversionOfEveryInstructionSetFollowsTheModel) {
  // Groups of 1..8 MCUs of random pixels (often 0 or 255 in a channel), in
  // the three chroma modes, against the conversion formulas of SampleModel.
  struct Converter {
    const char* name;
    // Takes the MCU sources and their count, then writes four luma and two chroma blocks for each
    // MCU. The output is samples, before any DCT.
    void (*convert)(const ombj::color::McuSource*, int, int16_t (*)[64], int16_t (*)[64]);
  };
  std::vector<Converter> converters = {{"SSE2", ombj::color::ConvertColorGroupSse2}};
#if defined(OMBJ_WITH_AVX2)
  if (ombj::simd::HasAvx2()) converters.push_back({"AVX2", ombj::color::ConvertColorGroupAvx2});
#endif
  using ombj::color::kGroupMcus;
  uint32_t seed = 99;
  auto next = [&seed]() {
    // The multiplication wraps modulo 2^32 on purpose. The low byte is dropped because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const Converter& converter : converters) {
    SCOPED_TRACE(converter.name);
    for (int round = 0; round < 30; ++round) {
      // The count and the mode cycle with lengths 8 and 3, which share no factor, so 24 rounds
      // already pair every count with every mode.
      const int count = 1 + round % kGroupMcus;
      const auto mode = static_cast<ombj::color::ChromaMode>(round % 3);
      std::vector<uint8_t> pixels(static_cast<size_t>(kGroupMcus) * 16 * 48);
      for (uint8_t& p : pixels) {
        const uint32_t x = next();
        // About half the bytes are forced to 0 or 255, where the conversion sums reach their
        // extremes.
        p = static_cast<uint8_t>(x % 4 == 0 ? 0 : x % 4 == 1 ? 255 : x >> 4);
      }
      ombj::color::McuSource mcus[kGroupMcus];
      for (int m = 0; m < kGroupMcus; ++m) {
        // Each row is 16 pixels of 3 bytes. All the sources are filled, including those past the
        // count, so the pointers are valid for the whole group.
        for (int r = 0; r < 16; ++r) mcus[m].rows[r] = pixels.data() + (static_cast<size_t>(m) * 16 + r) * 48;
        mcus[m].mode = mode;
      }
      // The fill value marks blocks past the count, and the loops at the end of the round check
      // that it is still there.
      std::vector<int16_t> luma(64 * 4 * kGroupMcus, 0x5A5A), chroma(64 * 2 * kGroupMcus, 0x5A5A);
      converter.convert(mcus, count, reinterpret_cast<int16_t(*)[64]>(luma.data()),
                        reinterpret_cast<int16_t(*)[64]>(chroma.data()));
      for (int m = 0; m < count; ++m) {
        int y[16][16], cb[16][16], cr[16][16];
        for (int r = 0; r < 16; ++r) {
          for (int c = 0; c < 16; ++c) {
            const uint8_t* p = mcus[m].rows[r] + 3 * c;
            // The pixel bytes are stored blue, green, red, so the indices are reversed for Rgb.
            SampleModel::Ycc(Rgb{p[2], p[1], p[0]}, &y[r][c], &cb[r][c], &cr[r][c]);
          }
        }
        // k / 2 picks the upper or lower half of the MCU and k % 2 the left or right. Block 3,
        // sample 10 is row 8 + 1 = 9, column 8 + 2 = 10.
        for (int k = 0; k < 4; ++k)
          for (int i = 0; i < 64; ++i)
            ASSERT_EQ(luma[64 * (4 * m + k) + i], y[8 * (k / 2) + i / 8][8 * (k % 2) + i % 8])
                << "round " << round << " MCU " << m << " Y" << k << " sample " << i;
        for (int plane = 0; plane < 2; ++plane) {
          const int (*values)[16] = plane ? cr : cb;
          for (int i = 0; i < 64; ++i) {
            const int r = 2 * (i / 8), c = 2 * (i % 8);
            const int sum = values[r][c] + values[r][c + 1] + values[r + 1][c] + values[r + 1][c + 1];
            // The same three rules as in SampleModel::Color, but chosen by the mode directly and
            // not by the MCU's place in an image.
            const int expected = mode == ombj::color::kChromaCorner ? values[r][c]
                                 : mode == ombj::color::kChromaEdge ? (sum + 3) >> 2
                                                                     : (sum + 1 + (i % 2)) >> 2;
            ASSERT_EQ(chroma[64 * (2 * m + plane) + i], expected - 128)
                << "round " << round << " MCU " << m << (plane ? " Cr" : " Cb") << " sample " << i;
          }
        }
      }
      for (size_t i = 64 * 4 * count; i < luma.size(); ++i) ASSERT_EQ(luma[i], 0x5A5A);
      for (size_t i = 64 * 2 * count; i < chroma.size(); ++i) ASSERT_EQ(chroma[i], 0x5A5A);
    }
  }
}

TEST(EncoderTransform, SeventeenSquareHasFlatBlocksOutsideTheImage) {
  PackedDib dib = Pattern(17, 17);
  auto nim = EncoderFor(dib);
  N::TransformImage(*nim);
  const int16_t* luma = N::coef_buffer(*nim);
  // True when the block has no AC coefficients and its DC equals that of another block in the same
  // MCU. An MCU takes 4 * 64 = 256 luma coefficients.
  auto isFlatWithDcOf = [&](int mcu, int k, int source) {
    const int16_t* block = luma + 256 * mcu + 64 * k;
    for (int i = 1; i < 64; ++i)
      if (block[i] != 0) return false;
    return block[0] == luma[256 * mcu + 64 * source];
  };
  // MCUs: 0 full, 1 right edge, 2 bottom, 3 corner.
  EXPECT_TRUE(isFlatWithDcOf(1, 1, 0));
  EXPECT_TRUE(isFlatWithDcOf(1, 3, 2));
  EXPECT_TRUE(isFlatWithDcOf(2, 2, 1));
  // Block 3 copies block 2, which is itself a copy of block 1, so the DC to expect is that of
  // block 1.
  EXPECT_TRUE(isFlatWithDcOf(2, 3, 1));
  EXPECT_TRUE(isFlatWithDcOf(3, 1, 0));
  EXPECT_TRUE(isFlatWithDcOf(3, 2, 0));
  EXPECT_TRUE(isFlatWithDcOf(3, 3, 0));
  // The counterpart in a full MCU: its block 1 has image content of its own, so the helper must be
  // able to return false.
  EXPECT_FALSE(isFlatWithDcOf(0, 1, 0));
}

// --- Forward DCT ---------------------------------------------------------------

// Outputs of the three blocks below, computed with a model of the
// fixed-point arithmetic written apart from this code: pins/dct_model.py
// prints them, and with --check (run as the test DctModel.TestVectors)
// compares them with these arrays. The model derives the pre-addition pairs
// from their rule and solves for the post-addition instead of copying it.
const int16_t kDctOfA[64] = {
    464,  -793, -581, -867, 40,   195,  -929, -509, -258, 10,   0,    -16,  -212,  -454,  0,    -880,
    -656, -271, 145,  -699, 55,   -750, 569,  -473, 195,  -197, -487, 474,  -182,  488,   -1052, -231,
    454,  28,   155,  -1120, 347, 0,    566,  -512, 1078, 0,    -165, 573,  956,   -872,  153,  14,
    -160, 837,  -473, 493,  197,  1105, 341,  -331, -627, 130,  632,  1236, -1702, -1072, -725, 568};
// In zigzag order. DC is 32 * 127 - 32 * 128 = -32, and the largest magnitude sits at position 63,
// the highest frequency in both directions.
const int16_t kDctOfCheckerboard[64] = {
    -32, 0, 0, 0,    -264,  0,    0,    0,     0, 0,     0, -313,  0, -313, 0, 0,
    0,   0, 0, 0,    0,     0,    -469, 0,     -370, 0,  -467, 0,  0, 0,    0, 0,
    0,   0, 0, 0,    -1332, 0,    -552, 0,     -552, 0,  -1332, 0, 0, 0,    0, 0,
    0,   -1573, 0, -826, 0, -1571, 0,   0,     0, 0,     -2353, 0, -2353, 0, 0, -6700};
// DC is 8 * 28 * (16 - 9) = 1568. A ramp that adds a row term and a column term has an exact
// transform only in the first row and column, so the 3 at position 8 (natural 17) is fixed-point
// error, and the code must reproduce it exactly.
const int16_t kDctOfRamp[64] = {
    1568, 1315, -2325, 0, 0, 0, 136, 0, 3, -243, 0, 0, 0, 0, 0,  38, 0, -2, 0, 3, -74, 0,
    0,    0,    0,     0, 0, 0, 8,   0, -1, 0,   -2, 0, 0, -17, 0, 0, 0, 0, 0, 0, 0, -2,
    0,    -2,   0,     -3, 0, 0, 0,  0, 0,  0,   1, 0, -4, 0, 0, 0, 0, 3, 0, 0};

TEST(EncoderDct, ExactIntegerArithmetic) {
  struct Case {
    const char* name;
    int (*sample)(int r, int c);
    const int16_t* expected;
  };
  const Case cases[] = {
      {"mixed", [](int r, int c) { return (r * 37 + c * 91 + r * c * 13) % 256 - 128; }, kDctOfA},
      {"checkerboard", [](int r, int c) { return (r + c) % 2 ? 127 : -128; }, kDctOfCheckerboard},
      {"ramp", [](int r, int c) { return r * 16 - c * 9; }, kDctOfRamp},
  };
  for (const Case& c : cases) {
    int16_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(c.sample(i / 8, i % 8));
    // The comparison is for equality, so any change to the order of rounding steps in the DCT can
    // show up here, even one that improves accuracy.
    N::fwd_dct(block);
    EXPECT_EQ(std::vector<int16_t>(block, block + 64), std::vector<int16_t>(c.expected, c.expected + 64))
        << c.name;
  }
}

TEST(EncoderDct, DcIsTheSumAndResultsTrackTheExactTransform) {
  // The fixed-point results stray from 8 F(u, v) by up to about a dozen on
  // random blocks; this bounds them loosely and checks most are close.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 less 128 give samples in -128..127, the level-shifted range.
    return static_cast<int>((seed >> 16) & 255) - 128;
  };
  const double pi = std::acos(-1.0);
  int close = 0, total = 0;
  double worst = 0;
  for (int trial = 0; trial < 200; ++trial) {
    int16_t block[64];
    int sum = 0;
    // The inner assignment stores the sample into the block first, and the sum then adds the
    // stored value.
    for (int16_t& v : block) sum += v = static_cast<int16_t>(next());
    int16_t x[64];
    // fwd_dct overwrites its input, so the samples are kept for the exact transform below.
    std::copy(block, block + 64, x);
    N::fwd_dct(block);
    // DC has no tolerance: it must equal the sum of the samples exactly, unlike the AC
    // coefficients.
    ASSERT_EQ(block[0], sum);
    for (int k = 0; k < 64; ++k) {
      const int natural = ombj::kZigzagToNatural[k];
      const int v = natural / 8, u = natural % 8;
      double exact = 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          exact += x[8 * r + c] * std::cos((2 * r + 1) * v * pi / 16) * std::cos((2 * c + 1) * u * pi / 16);
      // The usual transform has a factor of 1/4, and 8 times that is 2. For u = v = 0 the two
      // square roots multiply to 0.5, which leaves exactly the sum of the samples, in line with
      // the DC check.
      exact *= 2.0 * (u ? 1.0 : std::sqrt(0.5)) * (v ? 1.0 : std::sqrt(0.5));
      const double error = std::fabs(block[k] - exact);
      worst = std::max(worst, error);
      // The comparison adds 1 or 0, counting coefficients within 2 of the exact value. 200 trials
      // of 64 make 12800, so more than 9600 must be close.
      close += error <= 2.0;
      ++total;
    }
  }
  EXPECT_LT(worst, 24.0);
  EXPECT_GT(close, total * 3 / 4);
}

// The implementations of FdctBlocks this processor can run.
struct FdctImplementation {
  const char* name;
  // Takes input blocks, an output buffer and the number of blocks. Unlike fwd_dct, these calls
  // leave the result in a separate buffer.
  void (*transform)(const int16_t*, int16_t*, int);
};

std::vector<FdctImplementation> FdctImplementations() {
  std::vector<FdctImplementation> all = {{"SSE2", ombj::FdctBlocksSse2}};
#if defined(OMBJ_WITH_AVX2)
  if (ombj::simd::HasAvx2()) all.push_back({"AVX2", ombj::FdctBlocksAvx2});
#endif
  return all;
}

TEST(EncoderDct, ManyBlocksAtOnceEqualTheOneBlockTransform) {
  // Random blocks and blocks at the extremes of the sample range (every
  // sample -128 or 127 in patterns that drive single kernels to their
  // largest inputs), transformed in batches of every length; the blocks past
  // the count must stay untouched.
  uint32_t seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  using Pattern = int (*)(int r, int c, uint32_t random);
  const Pattern patterns[] = {
      [](int, int, uint32_t x) { return static_cast<int>(x & 255) - 128; },
      [](int, int, uint32_t x) { return x & 1 ? 127 : -128; },
      [](int, int, uint32_t) { return -128; },
      [](int, int, uint32_t) { return 127; },
      [](int r, int c, uint32_t) { return (r + c) % 2 ? 127 : -128; },
      [](int r, int, uint32_t) { return r % 2 ? -128 : 127; },
      [](int, int c, uint32_t) { return c < 4 ? -128 : 127; },
      [](int r, int c, uint32_t) { return (r ^ c) & 2 ? 127 : -128; },
      [](int r, int c, uint32_t) { return c == 0 || c == 7 || r == 3 ? 127 : -128; },
      [](int r, int c, uint32_t x) { return (x >> (r * 8 + c) % 24) & 1 ? 127 : -128; },
  };
  // Twice the batch size, so the counts include part of a batch, exactly one, one with a
  // remainder, and two.
  constexpr int kMax = 2 * ombj::kFdctBatchBlocks;
  for (const FdctImplementation& implementation : FdctImplementations()) {
    SCOPED_TRACE(implementation.name);
    for (int round = 0; round < 40; ++round) {
      for (int count = 1; count <= kMax; ++count) {
        // One block more than the largest count, so that a write past the end is caught even when
        // every block is in use.
        std::vector<int16_t> blocks(64 * kMax), out(64 * kMax + 64, int16_t{0x5A5A});
        for (int b = 0; b < kMax; ++b) {
          // Neighbouring blocks get different patterns, so a mix-up between blocks handled
          // together would change the result.
          const Pattern pattern = patterns[(round * kMax + b) % std::size(patterns)];
          // Every third sample uses this shared word and the others draw a new one. The last
          // pattern picks a bit by position from the word; next() yields 24 bits, hence its % 24.
          const uint32_t random = next();
          for (int i = 0; i < 64; ++i)
            blocks[64 * b + i] = static_cast<int16_t>(pattern(i / 8, i % 8, i % 3 ? next() : random));
        }
        implementation.transform(blocks.data(), out.data(), count);
        for (int b = 0; b < count; ++b) {
          std::vector<int16_t> expected(blocks.begin() + 64 * b, blocks.begin() + 64 * (b + 1));
          N::fwd_dct(expected.data());
          ASSERT_EQ(std::vector<int16_t>(out.begin() + 64 * b, out.begin() + 64 * (b + 1)), expected)
              << "round " << round << " count " << count << " block " << b;
        }
        for (size_t i = 64 * count; i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A) << "written past " << count;
      }
    }
  }
}

TEST(EncoderDct, BlocksAtTheLargestCoefficientsEqualTheOneBlockTransform) {
  // Each block is +127 where a basis function of the transform is positive
  // and -128 where it is not (or the reverse), which drives that frequency's
  // coefficient, and the sums the vector forms scale by sqrt(2) in the first
  // row and column, to about their largest. Every frequency, both signs, in
  // one batch per instruction set.
  const double pi = std::acos(-1.0);
  std::vector<int16_t> blocks;
  for (int frequency = 0; frequency < 64; ++frequency) {
    const int v = frequency / 8, u = frequency % 8;
    // The positive block is pushed first and the negative one second, so block b belongs to
    // frequency b / 2 and an odd b is the negative one. The failure message relies on this order.
    for (int sign : {1, -1}) {
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
          const double basis = std::cos((2 * r + 1) * v * pi / 16) * std::cos((2 * c + 1) * u * pi / 16);
          // For frequency 0 the basis is 1 everywhere, which gives one block of all 127 and one of
          // all -128: DC 8128 and -8192, the ends of its range.
          blocks.push_back(static_cast<int16_t>(sign * basis > 1e-9 ? 127 : -128));
        }
    }
  }
  const int count = static_cast<int>(blocks.size() / 64);
  // 64 frequencies with two signs make 128 blocks. They must fill whole batches, so no block here
  // is handled as a remainder.
  ASSERT_EQ(count % ombj::kFdctBatchBlocks, 0);
  for (const FdctImplementation& implementation : FdctImplementations()) {
    SCOPED_TRACE(implementation.name);
    std::vector<int16_t> out(blocks.size());
    implementation.transform(blocks.data(), out.data(), count);
    for (int b = 0; b < count; ++b) {
      std::vector<int16_t> expected(blocks.begin() + 64 * b, blocks.begin() + 64 * (b + 1));
      N::fwd_dct(expected.data());
      ASSERT_EQ(std::vector<int16_t>(out.begin() + 64 * b, out.begin() + 64 * (b + 1)), expected)
          << "frequency " << b / 2 << (b % 2 ? " negative" : " positive");
    }
  }
}

}  // namespace
