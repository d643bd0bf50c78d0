// The fidelity figures of ombjpeg's report, on images whose values are
// worked out by hand: flat gray images at two different levels, where SSIM
// depends on C1 alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encode_report.h"

namespace {

TEST(EncodeReportFidelity, FlatImagesAtDifferentLevels) {
  // A flat reference at level a against a flat reconstruction at level b:
  // every window has means a and b and no variance or covariance, so
  //   SSIM = (2 a b + C1) (0 + C2) / ((a^2 + b^2 + C1) (0 + C2)) = (2 a b + C1) / (a^2 + b^2 + C1),
  // with C1 = (0.01 * 255)^2 = 6.5025; and PSNR = 10 log10(255^2 / (a - b)^2).
  //   a = 10, b = 20: 406.5025 / 506.5025 = 0.802567608 (with C1 of 0.03: 0.820956), PSNR 28.1308 dB;
  //   a = 0, b = 10:  6.5025 / 106.5025 = 0.061054905 (with C1 of 0.03: 0.369173), PSNR 28.1308 dB;
  //   a = 200, b = 40: 16006.5025 / 41606.5025 = 0.384711560, PSNR 10 log10(65025 / 25600) = 4.0484 dB.
  struct Case {
    uint8_t reference, reconstruction;
    double ssim, psnr;
  };
  const Case cases[] = {
      {10, 20, 406.5025 / 506.5025, 28.130803608679106},
      {0, 10, 6.5025 / 106.5025, 28.130803608679106},
      {200, 40, 16006.5025 / 41606.5025, 10 * std::log10(65025.0 / 25600.0)},
  };
  constexpr int kWidth = 12, kHeight = 8;  // windows at x 0 and 4, y 0
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reference));
    const std::vector<uint8_t> original(kWidth * kHeight, c.reference), reconstruction(kWidth * kHeight, c.reconstruction);
    const ombjpeg::Fidelity f = ombjpeg::MeasureFidelity(&header, original.data(), reconstruction.data());
    EXPECT_NEAR(f.ssimY, c.ssim, 1e-9);
    EXPECT_NEAR(f.psnrY, c.psnr, 1e-9);
    EXPECT_NEAR(f.psnrRgb, c.psnr, 1e-9);
  }
}

}  // namespace
