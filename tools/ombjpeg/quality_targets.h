// The quality targets, each found by bisection over the quality scale with
// in-memory encodes of one encoder: --target-size, the finest quality whose
// JPEG file fits in a byte budget; --target-ssim and --target-psnr, the
// coarsest quality whose fidelity still reaches a figure. The encoder's
// output and its reconstruction are exact, so no trial is decoded.
#pragma once

#include <cstdint>
#include <string>

#include "encode_options.h"
#include "encode_report.h"

namespace ombjpeg {

// "N", "NK" or "NM" (decimal thousands and millions, as the statistics
// count), 1 to 2^31 - 1 bytes. False for anything else.
bool ParseByteCount(const std::string& text, uint32_t* bytes);

struct TargetQuality {
  bool fits = false;  // false: even quality 255 is larger than the target
  int lum = 0, chrom = 0;
  uint32_t bytes = 0;         // the file size at lum/chrom (at 255 when !fits)
  int encodes = 0;            // in-memory encodes the search made
};

// Searches lum over 0..255 with chrom = lum + (options.chrom - options.lum),
// held within 0..255; the other options (sharpen, progressive) apply to
// every encode. The result's quality fits and, unless it is 0, one step
// finer does not. False with *error set on a library failure.
bool FindTargetQuality(BITMAPINFO* dib, const JpegOptions& options, uint32_t target, TargetQuality* result,
                       std::string* error);

enum class FidelityMeasure { kSsimY, kPsnrY };

struct FidelityQuality {
  bool reached = false;  // false: even quality 0 falls short of the target
  int lum = 0, chrom = 0;
  Fidelity fidelity;     // at lum/chrom (at 0 when !reached)
  int encodes = 0;
};

// The report's figure that `measure` names, and a figure as text ("SSIM Y
// 0.9800", "PSNR Y 40.00 dB").
double FidelityFigure(const Fidelity& fidelity, FidelityMeasure measure);
std::string FormatFidelityFigure(double figure, FidelityMeasure measure);
inline std::string FormatFidelityFigure(const Fidelity& fidelity, FidelityMeasure measure) {
  return FormatFidelityFigure(FidelityFigure(fidelity, measure), measure);
}

// Searches lum over 0..255 (chrom as FindTargetQuality keeps it) for the
// coarsest quality whose figure is at least `target`: the result reaches
// it and, unless it is 255, one step coarser does not. The DIB's pixels
// are left as they were. False with *error set on a library failure or
// when the reconstruction's memory cannot be had.
bool FindFidelityQuality(BITMAPINFO* dib, const JpegOptions& options, FidelityMeasure measure, double target,
                         FidelityQuality* result, std::string* error);

}  // namespace ombjpeg
