// ombjpeg encode --target-ssim and --target-psnr on the test photographs
// (native build): the file written reaches the target, one quality step
// coarser (encoded here) does not, and the figures printed are the
// report's figures of the file written. Bad values and combinations are
// refused as usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_images.h"

namespace {

using omb_test::NumberAfter;
using omb_test::Quote;
using omb_test::RunOmbjpeg;

// The same threshold goes to the program as an option and is compared with the JSON report, so
// value must be in the unit the report uses for reportKey.
struct Target {
  const char* option;
  double value;
  const char* reportKey;   // the report's figure
  // The comma and spaces belong to the search text, which must match the program's printed line
  // exactly.
  const char* printedKey;  // the figure reached, on the target line
};

// Encodes twice: first the program picks the quality for the target, then the quality is given as
// that result plus one. Higher numbers are coarser, so a pass followed by a miss pins the choice
// to the edge. A failed ASSERT leaves only this function, so the caller's loop still goes on to
// the next photograph.
void CheckTarget(const Target& target, const std::string& photo) {
  SCOPED_TRACE(std::string(target.option) + " on " + photo);
  const std::string in = std::string(OMB_TESTDATA_DIR) + "/photos/" + photo;
  // Option and photograph are both in the name, so the SSIM and PSNR tests don't overwrite each
  // other's files.
  const std::string stem = omb_test::OutputPath(std::string("quality-target") + target.option + "-" + photo);
  const auto found = RunOmbjpeg("encode " + Quote(in) + " " + Quote(stem + ".jpg") + " " + target.option + " " +
                                std::to_string(target.value) + " --report=json");
  ASSERT_EQ(found.exit_code, 0) << found.err;
  const int lum = static_cast<int>(NumberAfter(found.out, "\"lum\": "));
  const int chrom = static_cast<int>(NumberAfter(found.out, "\"chrom\": "));
  const double figure = NumberAfter(found.out, std::string("\"") + target.reportKey + "\": ");
  EXPECT_GE(figure, target.value);
  EXPECT_EQ(lum, chrom);
  // Rounding to two decimals moves a figure by at most 0.005, so 0.006 allows for that and little
  // more.
  EXPECT_NEAR(NumberAfter(found.out, target.printedKey), figure, 0.006);
  EXPECT_EQ(NumberAfter(found.out, "\"compressed_bytes\": "), omb_test::ReadFileBytes(stem + ".jpg").size());
  // The second run asks for lum + 1, and 255 is the top of the quality range, so 254 is the
  // highest result that can be checked this way.
  ASSERT_LT(lum, 255) << "the target is reached at every quality";
  const auto coarser = RunOmbjpeg("encode " + Quote(in) + " " + Quote(stem + "-coarser.jpg") + " --lum " +
                                  std::to_string(lum + 1) + " --chrom " + std::to_string(chrom + 1) +
                                  " --report=json");
  ASSERT_EQ(coarser.exit_code, 0) << coarser.err;
  // Strictly below, the exact opposite of the check on the first run: a coarser file that just
  // equals the target would mean the search stopped too early.
  EXPECT_LT(NumberAfter(coarser.out, std::string("\"") + target.reportKey + "\": "), target.value);
}

const char* const kPhotos[] = {"dogs-1000x1502.ppm", "nuthatch-2000x1125.ppm", "pier-gray-1600x1000.pgm",
                               "sunset-1800x1200.ppm"};

TEST(OmbjpegQualityTargets, SsimReachedAndOneStepCoarserFallsShort) {
  for (const char* photo : kPhotos) CheckTarget({"--target-ssim", 0.98, "ssim_y", ", SSIM Y "}, photo);
}

TEST(OmbjpegQualityTargets, PsnrReachedAndOneStepCoarserFallsShort) {
  for (const char* photo : kPhotos) CheckTarget({"--target-psnr", 40, "psnr_y", ", PSNR Y "}, photo);
}

// A well-formed target that can't be met exits with 1, while options that make no sense exit with
// 2.
TEST(OmbjpegQualityTargets, UnreachableAndBadTargetsAreRefused) {
  const std::string in = omb_test::OutputPath("quality-target-small.ppm");
  const std::vector<uint8_t> rgb = omb_test::PatternRgb(24, 16);
  const std::string header = "P6\n24 16\n255\n";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
  const std::string out = omb_test::OutputPath("quality-target-small.jpg");
  // A file left by an earlier run would make the later Exists check fail although this run wrote
  // nothing.
  std::remove(out.c_str());
  const auto unreachable = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --target-psnr 150");
  EXPECT_EQ(unreachable.exit_code, 1);
  // rfind with position 0 can match only at the very start, so the result 0 means that the message
  // begins with this text.
  EXPECT_EQ(unreachable.err.rfind(out + ": even quality 0 reaches only PSNR Y ", 0), 0u) << unreachable.err;
  EXPECT_NE(unreachable.err.find(", short of the target of PSNR Y 150.00 dB\n"), std::string::npos)
      << unreachable.err;
  EXPECT_FALSE(omb_test::Exists(out));
  struct Case {
    const char* options;
    const char* error;
  };
  const Case cases[] = {
      {"--target-ssim 1.5", "ombjpeg encode: --target-ssim expects an SSIM above 0 and at most 1, not '1.5'\n"},
      {"--target-psnr x", "ombjpeg encode: --target-psnr expects decibels above 0 and at most 200, not 'x'\n"},
      {"--target-ssim 0.9 --target-psnr 30", "ombjpeg encode: --target-ssim and --target-psnr cannot be combined\n"},
      {"--target-ssim 0.9 --quality 20", "ombjpeg encode: --target-ssim cannot be combined with --quality\n"},
      {"--target-psnr 30 --target-size 5K", "ombjpeg encode: --target-psnr cannot be combined with --target-size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " " + c.options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, c.error);
  }
}

}  // namespace
