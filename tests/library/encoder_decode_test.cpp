// Our files through a real decoder (libjpeg-turbo, native build only): they
// decode without warnings and close to the source, progressive files carry
// exactly the coefficients of the baseline file, the progressive coder's
// run and buffer limits hold, and the preview matches the decoded image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image_files.h"
#include "encoder/tables.h"
#include "ombjplug/ombjplug.h"
#include "support/coefficient_writes.h"
#include "support/encode_helpers.h"
#include "support/jpeg_decode.h"
#include "support/test_images.h"

namespace {

using omb_test::ColorPattern;
using omb_test::DecodedJpeg;
using omb_test::Encode;
using omb_test::EncodeCoefficients;
using omb_test::GrayPattern;
using omb_test::PackedDib;
using omb_test::Settings;

// The source's pixels top row first, in the decoder's order (RGB or gray).
std::vector<uint8_t> SourcePixels(const PackedDib& dib, bool gray) {
  std::vector<uint8_t> out;
  for (int y = 0; y < dib.height(); ++y) {
    for (int x = 0; x < dib.width(); ++x) {
      if (gray) {
        out.push_back(dib.GrayAt(x, y));
      } else {
        const omb_test::Rgb c = dib.At(x, y);
        out.insert(out.end(), {c.r, c.g, c.b});
      }
    }
  }
  return out;
}

// A preview buffer (DIB layout) in the decoder's order.
std::vector<uint8_t> PreviewPixels(const std::vector<uint8_t>& preview, int w, int h, bool gray) {
  const int stride = ((gray ? 8 : 24) * w + 31) / 32 * 4;
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = preview.data() + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      if (gray) out.push_back(row[x]);
      else out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return out;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

DecodedJpeg DecodeClean(const std::vector<uint8_t>& jpeg, bool fancy = true) {
  omb_test::DecodeOptions options;
  options.fancy_upsampling = fancy;
  DecodedJpeg d = omb_test::DecodeJpeg(jpeg, options);
  EXPECT_TRUE(d.ok) << d.error;
  for (const std::string& w : d.warnings) ADD_FAILURE() << "decoder warning: " << w;
  return d;
}

// PSNR that a correct encoder reaches with margin on the test pattern and
// that swapped chroma, a wrong strip order or a broken edge MCU cannot (the
// pattern's noisy colour makes small images score low: chroma subsampling).
// Measured minima, small / large images: colour q0 25.6 / 39.2, q64 22.9 /
// 32.8, q128 21.5 / 31.1, q200 20.0 / 29.8, q255 19.1 / 27.1; gray q0 54.2 /
// 54.7, q64 29.2 / 35.5, q128 27.4 / 34.9, q200 21.3 / 33.8, q255 19.1 / 32.8.
double MinimumPsnr(int quality, bool gray, bool large) {
  struct Bound {
    int up_to_quality;
    double colour_small, colour_large, gray_small, gray_large;
  };
  static const Bound kBounds[] = {{1, 23, 37, 50, 52},      {64, 20.5, 31, 27, 33},   {128, 19.5, 29, 25, 33},
                                  {200, 18, 28, 19.5, 31.5}, {255, 17, 25, 17.5, 31}};
  for (const Bound& b : kBounds)
    if (quality <= b.up_to_quality)
      return gray ? (large ? b.gray_large : b.gray_small) : (large ? b.colour_large : b.colour_small);
  return 0;
}

struct SizeCase {
  bool gray;
  int w, h;
};

const SizeCase kSizes[] = {{false, 1, 1},   {false, 1, 40},  {false, 40, 1},  {true, 8, 3},     {true, 10, 10},
                           {false, 15, 15}, {false, 16, 16}, {false, 17, 17}, {false, 20, 18},  {false, 41, 24},
                           {false, 301, 257}, {true, 301, 257}, {true, 1, 1}, {false, 640, 16}};

TEST(EncoderDecode, EveryFileDecodesCloseToItsSource) {
  for (const SizeCase& s : kSizes) {
    PackedDib dib = s.gray ? GrayPattern(s.w, s.h) : ColorPattern(s.w, s.h);
    const std::vector<uint8_t> source = SourcePixels(dib, s.gray);
    for (int quality : {0, 1, 64, 127, 128, 200, 255}) {
      for (int sharpen : {0, 36, 100}) {
        for (bool progressive : {false, true}) {
          SCOPED_TRACE(std::string(s.gray ? "gray " : "colour ") + std::to_string(s.w) + "x" + std::to_string(s.h) +
                       " q" + std::to_string(quality) + " sharpen " + std::to_string(sharpen) +
                       (progressive ? " progressive" : ""));
          const auto jpeg = Encode(dib, Settings(quality, quality, sharpen, progressive)).jpeg;
          const DecodedJpeg d = DecodeClean(jpeg);
          ASSERT_EQ(d.width, s.w);
          ASSERT_EQ(d.height, s.h);
          ASSERT_EQ(d.components, s.gray ? 1 : 3);
          EXPECT_EQ(d.progressive, progressive);
          EXPECT_GE(omb_test::Psnr(d.pixels, source), MinimumPsnr(quality, s.gray, s.w >= 300));
        }
      }
    }
  }
}

TEST(EncoderDecode, OnePixelKeepsItsColour) {
  const omb_test::Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 30}, {255, 255, 255}, {0, 0, 0}};
  for (const omb_test::Rgb& c : colours) {
    PackedDib dib = PackedDib::Color(1, 1, [c](int, int) { return c; });
    const DecodedJpeg d = DecodeClean(Encode(dib, Settings(0, 0)).jpeg);
    ASSERT_EQ(d.pixels.size(), 3u);
    EXPECT_NEAR(d.pixels[0], c.r, 3);
    EXPECT_NEAR(d.pixels[1], c.g, 3);
    EXPECT_NEAR(d.pixels[2], c.b, 3);
  }
}

// Baseline and progressive files of the same settings hold the same
// quantized coefficients, so every refinement must add up exactly.
TEST(EncoderDecode, ProgressiveCarriesTheBaselineCoefficients) {
  const SizeCase sizes[] = {{false, 40, 24}, {false, 41, 24}, {false, 17, 17}, {false, 33, 9},
                            {false, 1, 1},   {true, 41, 23},  {true, 8, 3},    {false, 301, 257}};
  for (const SizeCase& s : sizes) {
    PackedDib dib = s.gray ? GrayPattern(s.w, s.h) : ColorPattern(s.w, s.h);
    for (int quality : {0, 49, 50, 79, 80, 200}) {
      for (int sharpen : {0, 100}) {
        SCOPED_TRACE(std::string(s.gray ? "gray " : "colour ") + std::to_string(s.w) + "x" + std::to_string(s.h) +
                     " q" + std::to_string(quality) + " sharpen " + std::to_string(sharpen));
        const auto baseline = omb_test::ReadJpegCoefficients(Encode(dib, Settings(quality, 30, sharpen)).jpeg);
        const auto progressive =
            omb_test::ReadJpegCoefficients(Encode(dib, Settings(quality, 30, sharpen, true)).jpeg);
        ASSERT_TRUE(baseline.ok) << baseline.error;
        ASSERT_TRUE(progressive.ok) << progressive.error;
        EXPECT_TRUE(baseline.warnings.empty());
        for (const std::string& w : progressive.warnings) ADD_FAILURE() << "decoder warning: " << w;
        ASSERT_EQ(baseline.components.size(), progressive.components.size());
        for (size_t c = 0; c < baseline.components.size(); ++c)
          EXPECT_EQ(baseline.components[c].coefficients, progressive.components[c].coefficients) << "component " << c;
      }
    }
  }
}

void ExpectCoefficients(const std::vector<uint8_t>& jpeg, int blocks,
                        const std::function<void(int block, int16_t* zigzag)>& fill) {
  const auto read = omb_test::ReadJpegCoefficients(jpeg);
  ASSERT_TRUE(read.ok) << read.error;
  for (const std::string& w : read.warnings) ADD_FAILURE() << "decoder warning: " << w;
  ASSERT_EQ(read.components.size(), 1u);
  const auto& coefficients = read.components[0].coefficients;
  ASSERT_EQ(coefficients.size(), static_cast<size_t>(64 * blocks));
  for (int b = 0; b < blocks; ++b) {
    int16_t zigzag[64] = {};
    fill(b, zigzag);
    for (int k = 0; k < 64; ++k)
      ASSERT_EQ(coefficients[64 * b + ombj::kZigzagToNatural[k]], zigzag[k]) << "block " << b << " position " << k;
  }
}

TEST(EncoderProgressiveLimits, A32767BlockEndOfBandRunIsCutThere) {
  // 182 x 181 blocks without AC coefficients: the AC scan's end-of-band run
  // reaches 32,767 and goes out at once as EOB14, the rest as a second run.
  const int wide = 182, high = 181;
  auto fill = [](int b, int16_t* block) { block[0] = static_cast<int16_t>(b % 7 - 3); };
  const auto jpeg = EncodeCoefficients(wide, high, true, 80, fill);
  ExpectCoefficients(jpeg, wide * high, fill);
  const auto parsed = omb_test::ParseJpegSegments(jpeg);
  ASSERT_TRUE(parsed.ok) << parsed.error;
  bool eob14 = false;
  for (const auto* dht : parsed.All(0xC4))
    for (const auto& table : omb_test::ParseDht(*dht))
      if (table.table_class == 1)
        eob14 = std::find(table.huffval.begin(), table.huffval.end(), 0xE0) != table.huffval.end();
  EXPECT_TRUE(eob14);
}

TEST(EncoderProgressiveLimits, CorrectionBitsBeyond937ForceTheRunOut) {
  // In the refinement scan of the finest gray script (1-63, Ah 2, Al 1) each
  // of these blocks adds 63 correction bits and no new coefficient, so the
  // buffer passes 937 bits every 15 blocks; some blocks add a newly
  // significant coefficient, some have none at all.
  auto fill = [](int b, int16_t* block) {
    block[0] = static_cast<int16_t>(b * 3 % 50);
    if (b % 40 == 39) return;
    for (int k = 1; k < 64; ++k) block[k] = static_cast<int16_t>(((k + b) % 3 == 0 ? -1 : 1) * (8 + 2 * ((k * b) % 3)));
    if (b % 23 == 5) block[17] = 2;
    if (b % 31 == 7) block[63] = -3;
  };
  const auto progressive = EncodeCoefficients(24, 20, true, 10, fill);
  ExpectCoefficients(progressive, 24 * 20, fill);
  ExpectCoefficients(EncodeCoefficients(24, 20, false, 10, fill), 24 * 20, fill);
}

// --- Preview against the decoder ------------------------------------------------

TEST(EncoderPreviewDecode, PreviewMatchesTheDecodedImage) {
  int worstColour = 0, worstGray = 0;
  for (const SizeCase& s : kSizes) {
    PackedDib dib = s.gray ? GrayPattern(s.w, s.h) : ColorPattern(s.w, s.h);
    for (int quality : {0, 40, 64, 128, 200, 255}) {
      for (bool progressive : {false, true}) {
        SCOPED_TRACE(std::string(s.gray ? "gray " : "colour ") + std::to_string(s.w) + "x" + std::to_string(s.h) +
                     " q" + std::to_string(quality) + (progressive ? " progressive" : ""));
        const auto out = Encode(dib, Settings(quality, quality, 0, progressive), true);
        const DecodedJpeg d = DecodeClean(out.jpeg, false);
        const int difference = MaxDifference(PreviewPixels(out.preview, s.w, s.h, s.gray), d.pixels);
        (s.gray ? worstGray : worstColour) = std::max(s.gray ? worstGray : worstColour, difference);
        // Inverse-DCT rounding (up to 3 levels) and, for colour, the chroma
        // centre of 127.5 against the decoder's 128; measured maxima: colour
        // 4, gray 1 (photographs the same).
        EXPECT_LE(difference, s.gray ? 3 : 5);
      }
    }
  }
  std::printf("preview vs decoder, max difference: colour %d, gray %d\n", worstColour, worstGray);
}

// --- Photographs ------------------------------------------------------------------

class EncoderPhotoTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EncoderPhotoTest, EncodesDecodesAndPreviews) {
  const std::string path = std::string(OMB_TESTDATA_DIR) + "/photos/" + GetParam();
  ombjpeg::Image image;
  ombjpeg::ImageFileKind kind;
  std::string error;
  ASSERT_TRUE(ombjpeg::ReadImageFile(path, &image, &kind, &error)) << error;
  std::vector<uint8_t> dibBytes = ombjpeg::MakePackedDib(image);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(dibBytes.data());
  const size_t imageSize = bmi->bmiHeader.biSizeImage;
  struct Run {
    int quality;
    bool progressive;
    double minimum_psnr;
  };
  // Measured minima over the four photographs: 42.5, 37.1, 31.1 dB.
  const Run runs[] = {{0, false, 40}, {64, true, 35}, {200, false, 29}};
  for (const Run& run : runs) {
    SCOPED_TRACE("q" + std::to_string(run.quality) + (run.progressive ? " progressive" : ""));
    std::vector<uint8_t> preview(imageSize);
    auto* stream = new TMemoryStream();
    TNim nim(bmi, nullptr, stream, preview.data());
    ProgressData.progressCallback = nullptr;
    TWriteInfo info = Settings(run.quality, run.quality, 0, run.progressive);
    nim.Write(info);
    const auto jpeg = omb_test::StreamBytes(*stream);
    const DecodedJpeg d = DecodeClean(jpeg);
    ASSERT_EQ(d.width, image.width);
    ASSERT_EQ(d.height, image.height);
    const double psnr = omb_test::Psnr(d.pixels, image.pixels);
    EXPECT_GE(psnr, run.minimum_psnr);
    const DecodedJpeg plain = DecodeClean(jpeg, false);
    const int difference = MaxDifference(PreviewPixels(preview, image.width, image.height, image.gray), plain.pixels);
    EXPECT_LE(difference, image.gray ? 3 : 5);
    std::printf("%s q%d%s: %zu bytes, PSNR %.2f dB, preview vs decoder max %d\n", GetParam(), run.quality,
                run.progressive ? " progressive" : "", jpeg.size(), psnr, difference);
  }
}

INSTANTIATE_TEST_SUITE_P(Photos, EncoderPhotoTest,
                         ::testing::Values("dogs-1000x1502.ppm", "nuthatch-2000x1125.ppm", "pier-gray-1600x1000.pgm",
                                           "sunset-1800x1200.ppm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('-'));
                         });

}  // namespace
