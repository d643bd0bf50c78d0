// --report: the statistics the compression dialog shows for a written file,
// and the fidelity of the exact reconstruction against the original.
//
// Fidelity, over the DIB's pixels:
//   Y = 0.299 R + 0.587 G + 0.114 B (real-valued; a gray image's level);
//   PSNR = 10 log10(255^2 / MSE), of Y and of the R, G, B samples together
//     (infinite for identical images);
//   SSIM of Y: the mean over 8 x 8 windows placed every 4 pixels (windows
//     as large as the image in a dimension shorter than 8) of
//     ((2 ma mb + C1)(2 cov + C2)) / ((ma^2 + mb^2 + C1)(va + vb + C2)),
//     with population variances, C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2.
#pragma once

#include <cstdint>
#include <string>

#include "ombjplug/win_types.h"

namespace ombjpeg {

struct Fidelity {
  double psnrY = 0, psnrRgb = 0, ssimY = 0;  // PSNR may be infinite
};

// The original and the reconstruction: bottom-up rows of the header's
// geometry, 24-bit or 8-bit gray.
Fidelity MeasureFidelity(const BITMAPINFOHEADER* header, const uint8_t* original, const uint8_t* reconstruction);

struct ReportData {
  std::string output;
  int32_t width = 0, height = 0;
  bool gray = false;
  int lum = 0, chrom = 0;
  uint32_t originalBytes = 0;    // bits per pixel x width x height / 8
  uint32_t compressedBytes = 0;  // the JPEG file
  uint32_t modemBps = 0;
  Fidelity fidelity;
};

// A JSON string literal of the text, quotes included.
std::string JsonString(const std::string& text);

// The report as lines of "label: value" or as one JSON object.
std::string FormatReport(const ReportData& data, bool json);

}  // namespace ombjpeg
