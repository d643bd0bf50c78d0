// ombjpeg encode --target-size and --report end to end (native build).
// Target sizes: the file fits, one quality step finer does not (checked by
// encoding it), budgets below what quality 255 reaches are refused. Report:
// the statistics texts, and PSNR and SSIM against a computation of our own
// on libjpeg-turbo's decoding of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "compression_statistics.h"
#include "image_files.h"
#include "support/cli_runner.h"
#include "support/jpeg_decode.h"
#include "support/test_images.h"

namespace {

using omb_test::NumberAfter;
using omb_test::Quote;
using omb_test::RunOmbjpeg;

// A w x h cut from the top left of a test photograph, as PPM or PGM.
std::string PhotoCut(const std::string& photo, int w, int h) {
  ombjpeg::Image image, cut;
  ombjpeg::ImageFileKind kind;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and cannot
  // be used in a function that returns a string.
  EXPECT_TRUE(ombjpeg::ReadImageFile(std::string(OMB_TESTDATA_DIR) + "/photos/" + photo, &image, &kind, &error))
      << error;
  // A photograph smaller than the request is used whole in that direction; the file name below
  // still carries the requested w and h.
  cut.width = std::min(w, image.width);
  cut.height = std::min(h, image.height);
  cut.gray = image.gray;
  const int channels = image.gray ? 1 : 3;
  for (int y = 0; y < cut.height; ++y) {
    // Rows lie one after another without padding, so row y starts at y * width * channels. The
    // cast makes the product size_t before it can overflow int.
    const auto row = image.pixels.begin() + static_cast<size_t>(y) * image.width * channels;
    cut.pixels.insert(cut.pixels.end(), row, row + cut.width * channels);
  }
  // Size and photograph are both in the name, so different cuts do not overwrite each other, and
  // the photograph's own extension stays at the end.
  const std::string path = omb_test::OutputPath("cut-" + std::to_string(w) + "x" + std::to_string(h) + "-" + photo);
  EXPECT_TRUE(ombjpeg::WriteImageFile(path, cut, kind, &error)) << error;
  return path;
}

size_t FileSize(const std::string& path) { return omb_test::ReadFileBytes(path).size(); }

// Encodes with the given quality options; the file's size, 0 on failure.
// ctest runs the cases side by side: each probes into a file of its own.
size_t SizeWith(const std::string& in, const std::string& options) {
  // Probes within one test share this file, each replacing the last, so the size is taken before
  // the function returns and the file itself is not kept for the caller.
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string out = omb_test::OutputPath(test + "-probe.jpg");
  const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " " + options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.exit_code == 0 ? FileSize(out) : 0;
}

// Lower numbers are finer: 0 is the finest quality, 255 the coarsest. For each case the search
// runs first, its chosen lum and chrom are read from the output, and SizeWith then encodes at that
// pair and at the pair one step finer to show that the search stopped at the right place.
TEST(OmbjpegTargetSize, FinestQualityThatFits) {
  const std::string colour = PhotoCut("nuthatch-2000x1125.ppm", 256, 192);
  const std::string gray = PhotoCut("pier-gray-1600x1000.pgm", 200, 150);
  struct Case {
    const char* name;
    std::string input;
    uint32_t target;
    std::string options;
    // Must agree with the options beside it: --lum 10 --chrom 50 gives 40, --lum 30 --chrom 10
    // gives -20. Without a pair the two qualities stay equal.
    int chromOffset;  // chrom - lum the search keeps
  };
  const Case cases[] = {
      {"colour, generous", colour, 20000, "", 0},
      {"colour, tight", colour, 4000, "", 0},
      {"colour, in K", colour, 9000, "", 0},
      {"colour, progressive and sharpened", colour, 8000, "--progressive --sharpen 60", 0},
      {"colour, chrominance 40 coarser", colour, 7000, "--lum 10 --chrom 50", 40},
      {"colour, chrominance 20 finer", colour, 7000, "--lum 30 --chrom 10", -20},
      {"gray", gray, 1500, "", 0},
      {"gray, very tight", gray, 300, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = omb_test::OutputPath("target.jpg");
    // This case passes the suffix form while the checks below still use 9000, so K has to count
    // 1000 bytes: with 1024 the limit would be 9216, and a file of 9100 bytes would fail.
    const std::string target = std::string(c.name) == "colour, in K" ? "9K" : std::to_string(c.target);
    const auto r = RunOmbjpeg("encode " + Quote(c.input) + " " + Quote(out) + " --target-size " + target + " " +
                              c.options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The labels are part of what is tested: rewording the printed line also means changing the
    // strings looked up here and for the size below.
    const int lum = static_cast<int>(NumberAfter(r.out, "lum "));
    const int chrom = static_cast<int>(NumberAfter(r.out, "chrom "));
    const size_t size = FileSize(out);
    EXPECT_EQ(static_cast<size_t>(NumberAfter(r.out, ", ")), size) << r.out;
    EXPECT_LE(size, c.target);
    // The offset holds until chrom reaches an end of the scale: with 40, lum 230 gives 270,
    // clamped to 255; with -20, lum 12 gives -8, clamped to 0.
    EXPECT_EQ(chrom, std::clamp(lum + c.chromOffset, 0, 255));
    // The search treats a given pair as a starting offset, but the direct runs name their own lum
    // and chrom. The pair is cut out so that neither option is given twice, while options such as
    // --progressive --sharpen 60 stay and keep the sizes comparable.
    std::string rest = c.options;
    for (const char* quality : {"--lum 10 --chrom 50", "--lum 30 --chrom 10"})
      if (rest.find(quality) != std::string::npos) rest.erase(rest.find(quality), std::string(quality).size());
    // The same qualities given directly make the same file; one step finer is too large.
    EXPECT_EQ(SizeWith(c.input, "--lum " + std::to_string(lum) + " --chrom " + std::to_string(chrom) + " " + rest),
              size);
    // Fatal, since lum 0 would make the finer quality -1, which is off the scale.
    ASSERT_GT(lum, 0) << "the target should not admit the finest quality";
    const int finer = lum - 1;
    EXPECT_GT(SizeWith(c.input, "--lum " + std::to_string(finer) + " --chrom " +
                                    std::to_string(std::clamp(finer + c.chromOffset, 0, 255)) + " " + rest),
              c.target);
  }
}

TEST(OmbjpegTargetSize, BudgetsAtTheEndsOfTheScale) {
  const std::string in = PhotoCut("sunset-1800x1200.ppm", 96, 64);
  // Both ends are measured first, so the limits below follow the encoder's real sizes instead of
  // fixed numbers that a change in the coding would upset.
  const size_t coarsest = SizeWith(in, "--quality 255");
  const size_t finest = SizeWith(in, "--quality 0");
  const std::string out = omb_test::OutputPath("target-ends.jpg");

  // Below what quality 255 reaches: refused, nothing written.
  const auto refused = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --target-size " +
                                  std::to_string(coarsest - 1));
  // Exit code 1 marks a run that could not meet its request; the malformed command lines further
  // down give 2.
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, out + ": even quality 255 gives " + std::to_string(coarsest) +
                             " bytes, more than the target of " + std::to_string(coarsest - 1) + " bytes\n");
  // Has to come before the accepted runs below, which create this very file.
  EXPECT_FALSE(omb_test::Exists(out));
  EXPECT_FALSE(omb_test::Exists(out + ".partial"));

  // Exactly quality 255's size fits (perhaps at a finer quality: sizes are
  // not strictly monotonic at the coarse end); the finest file's size admits
  // quality 0.
  const auto coarse = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --target-size " + std::to_string(coarsest));
  ASSERT_EQ(coarse.exit_code, 0) << coarse.err;
  EXPECT_LE(FileSize(out), coarsest);
  const auto fine = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out) + " --target-size " + std::to_string(finest));
  ASSERT_EQ(fine.exit_code, 0) << fine.err;
  EXPECT_EQ(NumberAfter(fine.out, "lum "), 0);
  EXPECT_EQ(FileSize(out), finest);

  struct Usage {
    const char* name;
    std::string options;
    std::string message;
  };
  // Each line is wrong in one way only, so the message can be compared whole. 3000M is about 3 *
  // 10^9: beyond a signed 32-bit number (2147483647), though it would still fit an unsigned one.
  const Usage usages[] = {
      {"with --quality", "--target-size 5000 --quality 3",
       "ombjpeg encode: --target-size cannot be combined with --quality\n"},
      {"zero", "--target-size 0", "ombjpeg encode: --target-size expects a byte count N, NK or NM, not '0'\n"},
      {"unit", "--target-size 12G", "ombjpeg encode: --target-size expects a byte count N, NK or NM, not '12G'\n"},
      {"too large", "--target-size 3000M",
       "ombjpeg encode: --target-size expects a byte count N, NK or NM, not '3000M'\n"},
  };
  for (const Usage& u : usages) {
    SCOPED_TRACE(u.name);
    const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(out + ".usage") + " " + u.options);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, u.message);
  }
}

// PSNR and SSIM as the report defines them, over top-down pixels.
double Luma(const std::vector<uint8_t>& p, size_t i, bool gray) {
  // Pixels are interleaved R, G, B, so pixel i starts at 3 * i. The weights add up to 1, so white
  // stays 255, and the result is not rounded.
  return gray ? p[i] : 0.299 * p[3 * i] + 0.587 * p[3 * i + 1] + 0.114 * p[3 * i + 2];
}

// PSNR in decibels, infinite for equal images; SSIM is 1 for equal images. For gray input psnrRgb
// runs over the single channel and equals psnrY.
struct Measured {
  double psnrY, psnrRgb, ssimY;
};

// b must hold at least as many samples as a, in the same channel layout: width, height and gray
// are taken from a alone. Both sides must be at least 8, or no window fits and the SSIM becomes 0
// / 0.
Measured Measure(const ombjpeg::Image& a, const std::vector<uint8_t>& b) {
  const int w = a.width, h = a.height;
  const bool gray = a.gray;
  std::vector<double> ya(static_cast<size_t>(w) * h), yb(ya.size());
  double se = 0, seRgb = 0;
  for (size_t i = 0; i < ya.size(); ++i) {
    ya[i] = Luma(a.pixels, i, gray);
    yb[i] = Luma(b, i, gray);
    se += (ya[i] - yb[i]) * (ya[i] - yb[i]);
  }
  for (size_t i = 0; i < a.pixels.size(); ++i) seRgb += (a.pixels[i] - b[i]) * double(a.pixels[i] - b[i]);
  Measured m;
  // The peak is 255 and se / size the mean squared error: a mean of 1 gives 10 * log10(65025),
  // about 48.13 dB. A mean of 0 divides to infinity.
  m.psnrY = 10 * std::log10(255.0 * 255.0 / (se / ya.size()));
  m.psnrRgb = 10 * std::log10(255.0 * 255.0 / (seRgb / a.pixels.size()));
  // The usual SSIM constants for a peak of 255: (0.01 * 255)^2 = 6.5025 and (0.03 * 255)^2 =
  // 58.5225. They keep the quotient defined where a window is black or flat.
  const double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  int windows = 0;
  // Windows of 8 x 8 overlap by half, and those that would cross an edge are left out. At width
  // 301 the last one starts at 292 and covers columns 292 to 299, so column 300 does not count.
  for (int y0 = 0; y0 + 8 <= h; y0 += 4)
    for (int x0 = 0; x0 + 8 <= w; x0 += 4) {
      double ma = 0, mb = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          ma += ya[y * w + x] / 64;
          mb += yb[y * w + x] / 64;
        }
      // A second pass, because the deviations need the finished means. Variances and covariance
      // are divided by 64, not 63; the other divisor would shift the SSIM away from the reported
      // one.
      double va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          const double da = ya[y * w + x] - ma, db = yb[y * w + x] - mb;
          va += da * da / 64;
          vb += db * db / 64;
          cov += da * db / 64;
        }
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  m.ssimY = sum / windows;
  return m;
}

TEST(OmbjpegReport, StatisticsAndFidelityOfTheFile) {
  struct Case {
    const char* name;
    std::string input;
    std::string options;
    uint32_t modem;
  };
  // Each cut has a side that is no multiple of 8 (301 and 203, 97, 150 and 100), so partly filled
  // blocks at the edges enter the figures too.
  const Case cases[] = {
      {"colour", PhotoCut("dogs-1000x1502.ppm", 301, 203), "--quality 40", 33600},
      {"colour, coarse, progressive", PhotoCut("sunset-1800x1200.ppm", 160, 97), "--quality 200 --progressive", 2400},
      {"gray", PhotoCut("pier-gray-1600x1000.pgm", 150, 100), "--quality 20 --sharpen 80", 28800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = omb_test::OutputPath("report.jpg");
    const std::string modem = " --modem " + std::to_string(c.modem);
    // The extension hangs on the first letter of the case name: gray cases must start with g and
    // colour ones must not.
    const std::string preview = omb_test::OutputPath(std::string("report-preview") + (c.name[0] == 'g' ? ".pgm" : ".ppm"));
    const auto json = RunOmbjpeg("encode " + Quote(c.input) + " " + Quote(out) + " " + c.options + modem +
                                 " --report=json --preview " + Quote(preview));
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const std::vector<uint8_t> jpeg = omb_test::ReadFileBytes(out);
    ombjpeg::Image original;
    ombjpeg::ImageFileKind kind;
    std::string error;
    ASSERT_TRUE(ombjpeg::ReadImageFile(c.input, &original, &kind, &error)) << error;
    // The original size means the raw samples without the file header: a 150 x 100 gray cut counts
    // 15000 bytes, a colour one three times its pixel count.
    const uint32_t originalBytes = static_cast<uint32_t>(original.pixels.size());
    const uint32_t compressed = static_cast<uint32_t>(jpeg.size());
    EXPECT_EQ(NumberAfter(json.out, "\"original_bytes\": "), originalBytes);
    EXPECT_EQ(NumberAfter(json.out, "\"compressed_bytes\": "), compressed);
    // Compared as one piece, which also fixes the order and the separators of these fields.
    const std::string texts = "\"original_size\": \"" + omb_stats::OriginalSizeText(originalBytes) +
                              "\", \"compressed_size\": \"" + omb_stats::CompressedSizeText(compressed) +
                              "\", \"ratio\": \"" + omb_stats::RatioText(originalBytes, compressed) +
                              "\", \"modem_bps\": " + std::to_string(c.modem);
    EXPECT_NE(json.out.find(texts), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"download_time\": \"" + omb_stats::DownloadTimeText(compressed, c.modem) + "\""),
              std::string::npos)
        << json.out;

    omb_test::DecodeOptions plain;
    // Chrominance samples are repeated instead of smoothly interpolated; interpolation would
    // change the decoded colours and with them the RGB figure.
    plain.fancy_upsampling = false;
    const omb_test::DecodedJpeg decoded = omb_test::DecodeJpeg(jpeg, plain);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const Measured m = Measure(original, decoded.pixels);
    // The decoder and the exact reconstruction differ by a few levels here
    // and there, mostly in the chrominance.
    EXPECT_NEAR(NumberAfter(json.out, "\"psnr_y\": "), m.psnrY, 0.1);
    EXPECT_NEAR(NumberAfter(json.out, "\"psnr_rgb\": "), m.psnrRgb, 0.5);
    EXPECT_NEAR(NumberAfter(json.out, "\"ssim_y\": "), m.ssimY, 0.002);
    // Against the reconstruction itself (the preview file) the figures agree
    // to their printed digits.
    ombjpeg::Image reconstruction;
    ASSERT_TRUE(ombjpeg::ReadImageFile(preview, &reconstruction, &kind, &error)) << error;
    const Measured exact = Measure(original, reconstruction.pixels);
    EXPECT_NEAR(NumberAfter(json.out, "\"psnr_y\": "), exact.psnrY, 1e-4);
    EXPECT_NEAR(NumberAfter(json.out, "\"psnr_rgb\": "), exact.psnrRgb, 1e-4);
    EXPECT_NEAR(NumberAfter(json.out, "\"ssim_y\": "), exact.ssimY, 1e-6);
    std::printf("%s: PSNR Y %.4f / %.4f, RGB %.4f / %.4f, SSIM %.6f / %.6f\n", c.name,
                NumberAfter(json.out, "\"psnr_y\": "), m.psnrY, NumberAfter(json.out, "\"psnr_rgb\": "), m.psnrRgb,
                NumberAfter(json.out, "\"ssim_y\": "), m.ssimY);

    // The text form carries the same texts after the dialog's labels.
    const auto text = RunOmbjpeg("encode " + Quote(c.input) + " " + Quote(out) + " " + c.options + modem + " --report");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // Compared as a prefix ending just before the first PSNR figure. The compressed size comes
    // from the JSON run, so this second encode with the same options must give a file of the same
    // length.
    const std::string expected = "Original image size: " + omb_stats::OriginalSizeText(originalBytes) +
                                 "\nCompressed image size: " + omb_stats::CompressedSizeText(compressed) +
                                 "\nCompression ratio: " + omb_stats::RatioText(originalBytes, compressed) +
                                 "\nDownload time (" + std::to_string(c.modem) +
                                 " bps): " + omb_stats::DownloadTimeText(compressed, c.modem) + "\nPSNR Y: ";
    EXPECT_EQ(text.out.substr(0, expected.size()), expected);
  }
}

TEST(OmbjpegReport, IdenticalImageHasNoError) {
  // A flat mid-gray image survives quality 0 exactly: infinite PSNR, SSIM 1.
  ombjpeg::Image flat;
  flat.width = 24;
  flat.height = 16;
  flat.gray = true;
  // JPEG subtracts 128 from 8-bit samples before the transform, so every coefficient here is 0 and
  // quantization has nothing to round.
  flat.pixels.assign(24 * 16, 128);
  const std::string in = omb_test::OutputPath("flat.pgm");
  std::string error;
  ASSERT_TRUE(ombjpeg::WriteImageFile(in, flat, ombjpeg::ImageFileKind::kPgm, &error)) << error;
  const auto r = RunOmbjpeg("encode " + Quote(in) + " " + Quote(omb_test::OutputPath("flat.jpg")) +
                            " --quality 0 --report=json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // JSON has no infinity, so an infinite PSNR is written as null, in the RGB field of a gray image
  // as well.
  EXPECT_NE(r.out.find("\"psnr_y\": null, \"psnr_rgb\": null, \"ssim_y\": 1.000000"), std::string::npos) << r.out;
}

}  // namespace
