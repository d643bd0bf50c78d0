// ombjpeg encode reads its input by rows into the encoder when it has
// nothing to reconstruct (native build): PPM and PGM, BMP bottom-up and
// top-down, PNG that is not interlaced and TIFF strips. The bytes are those
// of the same pixels read whole (a --report run reads every input whole),
// for images of several bands and several read blocks, gray and colour,
// baseline and progressive, on one and on several threads; the process
// never holds the image whole; a file that ends inside the pixels fails
// naming the input, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_files.h"
#include "support/cli_runner.h"
#include "support/test_images.h"

namespace {

using omb_test::Quote;
using omb_test::RunOmbjpeg;

ombjpeg::Image Pattern(int width, int height, bool gray) {
  ombjpeg::Image image;
  image.width = width;
  image.height = height;
  image.gray = gray;
  const std::vector<uint8_t> rgb = omb_test::PatternRgb(width, height);
  if (!gray) {
    image.pixels = rgb;
  } else {
    for (size_t i = 1; i < rgb.size(); i += 3) image.pixels.push_back(rgb[i]);
  }
  return image;
}

void Write(const std::string& path, const ombjpeg::Image& image, ombjpeg::ImageFileKind kind) {
  std::string error;
  ASSERT_TRUE(ombjpeg::WriteImageFile(path, image, kind, &error)) << error;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// The BMP at bmp with its rows stored top row first (a negative height).
void WriteTopDownBmp(const std::string& bmp, const std::string& path) {
  std::vector<uint8_t> bytes = omb_test::ReadFileBytes(bmp);
  ASSERT_GE(bytes.size(), 54u);
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24);
  };
  const int32_t offset = le32(10), width = le32(18), height = le32(22);
  const int bits = bytes[28];
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  std::vector<uint8_t> flipped(bytes.begin(), bytes.begin() + offset);
  for (int32_t y = height - 1; y >= 0; --y)
    flipped.insert(flipped.end(), bytes.begin() + offset + y * stride, bytes.begin() + offset + (y + 1) * stride);
  const uint32_t negative = static_cast<uint32_t>(-height);
  for (int i = 0; i < 4; ++i) flipped[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
  WriteBytes(path, flipped);
}

// PNG (not interlaced) and TIFF (LZW strips of 8 rows) of a PPM or PGM,
// through ImageMagick.
void Convert(const std::string& pnm, const std::string& path, const std::string& options) {
  const std::string command = "/usr/bin/convert " + Quote(pnm) + " -depth 8 " + options + " " + Quote(path);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Writes the image in every format read by rows; the paths, the PPM or
// PGM first.
std::vector<std::string> WriteInputs(const std::string& stem, const ombjpeg::Image& image) {
  const std::string pnm = stem + (image.gray ? ".pgm" : ".ppm"), bmp = stem + ".bmp";
  const std::string topDown = stem + ".top-down.bmp", png = stem + ".png", tiff = stem + ".tif";
  Write(pnm, image, image.gray ? ombjpeg::ImageFileKind::kPgm : ombjpeg::ImageFileKind::kPpm);
  Write(bmp, image, image.gray ? ombjpeg::ImageFileKind::kBmp8 : ombjpeg::ImageFileKind::kBmp24);
  WriteTopDownBmp(bmp, topDown);
  Convert(pnm, png, "");
  Convert(pnm, tiff, "-compress lzw -define tiff:rows-per-strip=8");
  return {pnm, bmp, topDown, png, tiff};
}

TEST(EncoderBandInput, GivesTheBytesOfTheWholeImage) {
  struct Case {
    int width, height;
    bool gray;
  } const cases[] = {{333, 517, false}, {1, 301, false}, {257, 129, true}, {64, 64, false}, {3001, 40, false}};
  const char* const modes[] = {"", " --progressive"};
  const char* const threads[] = {" --threads 1", " --threads 3", " --threads 8"};
  for (const Case& c : cases) {
    const std::string name = "band_" + std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::vector<std::string> inputs = WriteInputs(omb_test::OutputPath(name), Pattern(c.width, c.height, c.gray));
    for (const char* mode : modes)
      for (const char* t : threads) {
        const std::string options = std::string(" --quality 60") + mode + t;
        const std::string whole = omb_test::OutputPath(name + "_whole.jpg");
        ASSERT_EQ(RunOmbjpeg("encode " + Quote(inputs[0]) + " " + Quote(whole) + options + " --report").exit_code, 0);
        const std::vector<uint8_t> expected = omb_test::ReadFileBytes(whole);
        ASSERT_FALSE(expected.empty());
        for (const std::string& input : inputs) {
          SCOPED_TRACE(input + mode + t);
          const std::string fromBands = omb_test::OutputPath(name + "_bands.jpg");
          ASSERT_EQ(RunOmbjpeg("encode " + Quote(input) + " " + Quote(fromBands) + options).exit_code, 0);
          EXPECT_TRUE(omb_test::ReadFileBytes(fromBands) == expected);
        }
      }
  }
}

// The peak resident size of encoding each input by rows, less that of a
// 16 x 16 image of its format, against the same for the whole-image path
// (--preview, which reconstructs into the image's own DIB and so holds
// nothing more than it): the rows save at least half of the image's bytes.
TEST(EncoderBandInput, NeverHoldsTheWholeImage) {
  for (const bool gray : {false, true}) {
    const int width = 2000, height = 1500;
    const double imageBytes = static_cast<double>(width) * height * (gray ? 1 : 3);
    const std::string kind = gray ? "gray" : "colour";
    const std::vector<std::string> big = WriteInputs(omb_test::OutputPath("band_memory_" + kind),
                                                     Pattern(width, height, gray));
    const std::vector<std::string> small = WriteInputs(omb_test::OutputPath("band_memory_small_" + kind),
                                                       Pattern(16, 16, gray));
    // GNU time's child is forked from a small process: its peak is its own,
    // where a child of this one would start from this process's size.
    auto peakKib = [](const std::string& input, bool whole) {
      const std::string kib = omb_test::OutputPath("band_memory.kib");
      std::string arguments = "encode " + Quote(input) + " " + Quote(omb_test::OutputPath("band_memory.jpg")) +
                              " --threads 1";
      if (whole) arguments += " --preview " + Quote(omb_test::OutputPath("band_memory_preview"));
      const std::string command = "/usr/bin/time -f %M -o " + Quote(kib) + " '" + OMBJPEG_PATH + "' " + arguments;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      return std::strtod(omb_test::ReadText(kib).c_str(), nullptr) * 1024;
    };
    for (size_t i = 0; i < big.size(); ++i) {
      SCOPED_TRACE(big[i]);
      // The preview keeps the input's kind (a PNM for PNG and TIFF).
      const double bands = peakKib(big[i], false) - peakKib(small[i], false);
      const double whole = peakKib(big[i], true) - peakKib(small[i], true);
      std::printf("[ %s ] by rows %.2f, whole %.2f bytes per pixel\n", big[i].c_str(),
                  bands / (width * height), whole / (width * height));
      EXPECT_LT(bands, whole - imageBytes / 2);
    }
  }
}

TEST(EncoderBandInput, AFileEndingInsideThePixelsNamesTheInput) {
  const ombjpeg::Image image = Pattern(200, 150, false);
  const std::string ppm = omb_test::OutputPath("band_short.ppm");
  const std::vector<std::string> inputs = WriteInputs(omb_test::OutputPath("band_short"), image);
  const std::string out = omb_test::OutputPath("band_short.jpg");
  // The PPM and both BMPs: their headers say how many bytes follow.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(inputs[i]);
    std::vector<uint8_t> bytes = omb_test::ReadFileBytes(inputs[i]);
    bytes.resize(bytes.size() - 600 * 40);
    WriteBytes(inputs[i], bytes);
    std::remove(out.c_str());
    const omb_test::CliResult r = RunOmbjpeg("encode " + Quote(inputs[i]) + " " + Quote(out) + " --threads 4");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind(inputs[i] + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(omb_test::Exists(out));
  }
}

}  // namespace
