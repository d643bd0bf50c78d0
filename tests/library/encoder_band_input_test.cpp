// ombjpeg encode reads a PPM or PGM band by band into the encoder when it
// has nothing to reconstruct (native build): the bytes are those of the
// same pixels read whole (as a BMP, which is always read whole), for images
// of several bands, gray and colour, baseline and progressive, on one and
// on several threads; a file that ends inside the pixels fails naming the
// input, with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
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

TEST(EncoderBandInput, GivesTheBytesOfTheWholeImage) {
  struct Case {
    int width, height;
    bool gray;
  } const cases[] = {{333, 517, false}, {1, 301, false}, {257, 129, true}, {64, 64, false}};
  const char* const modes[] = {"", " --progressive"};
  const char* const threads[] = {" --threads 1", " --threads 3", " --threads 8"};
  for (const Case& c : cases) {
    const ombjpeg::Image image = Pattern(c.width, c.height, c.gray);
    const std::string name = "band_" + std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string pnm = omb_test::OutputPath(name + (c.gray ? ".pgm" : ".ppm"));
    const std::string bmp = omb_test::OutputPath(name + ".bmp");
    Write(pnm, image, c.gray ? ombjpeg::ImageFileKind::kPgm : ombjpeg::ImageFileKind::kPpm);
    Write(bmp, image, c.gray ? ombjpeg::ImageFileKind::kBmp8 : ombjpeg::ImageFileKind::kBmp24);
    for (const char* mode : modes)
      for (const char* t : threads) {
        SCOPED_TRACE(name + mode + t);
        const std::string fromBands = omb_test::OutputPath(name + "_bands.jpg");
        const std::string whole = omb_test::OutputPath(name + "_whole.jpg");
        const std::string options = std::string(" --quality 60") + mode + t;
        ASSERT_EQ(RunOmbjpeg("encode " + Quote(pnm) + " " + Quote(fromBands) + options).exit_code, 0);
        ASSERT_EQ(RunOmbjpeg("encode " + Quote(bmp) + " " + Quote(whole) + options).exit_code, 0);
        const std::vector<uint8_t> a = omb_test::ReadFileBytes(fromBands), b = omb_test::ReadFileBytes(whole);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
      }
  }
}

TEST(EncoderBandInput, AFileEndingInsideThePixelsNamesTheInput) {
  const ombjpeg::Image image = Pattern(200, 150, false);
  const std::string ppm = omb_test::OutputPath("band_short.ppm");
  Write(ppm, image, ombjpeg::ImageFileKind::kPpm);
  std::vector<uint8_t> bytes = omb_test::ReadFileBytes(ppm);
  bytes.resize(bytes.size() - 600 * 40);
  std::FILE* f = std::fopen(ppm.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  const std::string out = omb_test::OutputPath("band_short.jpg");
  std::remove(out.c_str());
  const omb_test::CliResult r = RunOmbjpeg("encode " + Quote(ppm) + " " + Quote(out) + " --threads 4");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind(ppm + ": ", 0), 0u) << r.err;
  EXPECT_FALSE(omb_test::Exists(out));
}

}  // namespace
