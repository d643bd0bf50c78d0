// The bisections of the quality targets over one encoder writing into
// memory, with the reconstruction into a buffer of its own when the target
// is a fidelity figure.
#include "quality_targets.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "dib_buffer.h"
#include "ombjplug/ombjplug.h"

namespace ombjpeg {

bool ParseByteCount(const std::string& text, uint32_t* bytes) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  uint64_t scale = 1;
  if (*end == 'K' || *end == 'k') {
    scale = 1000;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    scale = 1000000;
    ++end;
  }
  if (*end || value == 0 || value > 0x7FFFFFFFull / scale) return false;
  *bytes = static_cast<uint32_t>(value * scale);
  return true;
}

namespace {

int Clamp(int q) { return q < 0 ? 0 : q > 255 ? 255 : q; }

// The memory stream's growth step for an image: a sixteenth of its pixel
// bytes, as a power of two of at least 64 KB. A large image's files then
// grow the stream a few times instead of thousands (a re-allocation may
// copy the whole block).
int32_t GrowthStep(const BITMAPINFO* dib) {
  const uint32_t wanted = dib->bmiHeader.biSizeImage / 16;
  int32_t step = 1 << 16;
  while (static_cast<uint32_t>(step) < wanted && step < (1 << 28)) step <<= 1;
  return step;
}

// Moveable global memory, not cleared: only written bytes are read.
constexpr unsigned kMoveable = 0x0002;

class QualityProbe {
 public:
  // reconstruction: biSizeImage bytes for the encoder's reconstruction, or
  // null when only sizes are wanted.
  QualityProbe(BITMAPINFO* dib, const JpegOptions& options, uint8_t* reconstruction = nullptr)
      : stream_(new TMemoryStream(0, kMoveable, GrowthStep(dib))),
        encoder_(dib, nullptr, stream_, reconstruction), options_(options), offset_(options.chrom - options.lum) {}

  int Chrom(int lum) const { return Clamp(lum + offset_); }

  // Encodes at luminance quality lum; the file size.
  uint32_t SizeAt(int lum) {
    JpegOptions at = options_;
    at.lum = lum;
    at.chrom = Chrom(lum);
    TWriteInfo info = WriteSettings(at);
    stream_->Flush();
    ProgressData.progressCallback = nullptr;
    ProgressData.percent = 0;
    ProgressData.cancel = 0;
    encoder_.Write(info);
    ++encodes_;
    return static_cast<uint32_t>(stream_->GetSize());
  }

  int encodes() const { return encodes_; }

 private:
  TMemoryStream* stream_;  // owned by the encoder
  TNim encoder_;
  JpegOptions options_;
  int offset_;
  int encodes_ = 0;
};

// The quality next to `bad` on the side of `good`, where passes(good) holds
// and passes(bad) does not; the scale is searched between them. The last
// quality that passed is the one returned, so a predicate that records
// what it measured on passing leaves the result's figures behind.
int Bisect(int good, int bad, const std::function<bool(int)>& passes) {
  while (good - bad > 1 || bad - good > 1) {
    const int middle = (good + bad) / 2;
    if (passes(middle)) good = middle;
    else bad = middle;
  }
  return good;
}

}  // namespace

bool FindTargetQuality(BITMAPINFO* dib, const JpegOptions& options, uint32_t target, TargetQuality* result,
                       std::string* error) {
  try {
    QualityProbe probe(dib, options);
    *result = TargetQuality();
    uint32_t fittingBytes = probe.SizeAt(255);  // stays the size at 255 when that does not fit
    auto fits = [&](int lum) {
      const uint32_t bytes = probe.SizeAt(lum);
      if (bytes > target) return false;
      fittingBytes = bytes;
      return true;
    };
    int lum = 255;
    if (fittingBytes <= target) {
      result->fits = true;
      lum = fits(0) ? 0 : Bisect(255, 0, fits);
    }
    result->lum = lum;
    result->chrom = probe.Chrom(lum);
    result->bytes = fittingBytes;
    result->encodes = probe.encodes();
    return true;
  } catch (...) {
    *error = DescribeCurrentException();
  }
  return false;
}

double FidelityFigure(const Fidelity& fidelity, FidelityMeasure measure) {
  return measure == FidelityMeasure::kSsimY ? fidelity.ssimY : fidelity.psnrY;
}

std::string FormatFidelityFigure(double figure, FidelityMeasure measure) {
  char text[64];
  if (measure == FidelityMeasure::kSsimY) std::snprintf(text, sizeof text, "SSIM Y %.4f", figure);
  else std::snprintf(text, sizeof text, "PSNR Y %.2f dB", figure);
  return text;
}

bool FindFidelityQuality(BITMAPINFO* dib, const JpegOptions& options, FidelityMeasure measure, double target,
                         FidelityQuality* result, std::string* error) {
  LargeBlock reconstruction = AllocateLargeBlock(dib->bmiHeader.biSizeImage);
  if (!reconstruction) {
    *error = "not enough memory for the reconstruction";
    return false;
  }
  const BITMAPINFOHEADER* header = &dib->bmiHeader;
  const uint32_t colors = header->biBitCount == 8 ? (header->biClrUsed ? header->biClrUsed : 256) : 0;
  const uint8_t* original = reinterpret_cast<const uint8_t*>(dib) + header->biSize + 4 * colors;
  try {
    QualityProbe probe(dib, options, reconstruction.get());
    *result = FidelityQuality();
    auto measureAt = [&](int lum) {
      probe.SizeAt(lum);
      return MeasureFidelity(header, original, reconstruction.get());
    };
    Fidelity reached = measureAt(0);  // stays the figures at 0 when they fall short
    auto reaches = [&](int lum) {
      const Fidelity fidelity = measureAt(lum);
      if (FidelityFigure(fidelity, measure) < target) return false;
      reached = fidelity;
      return true;
    };
    int lum = 0;
    if (FidelityFigure(reached, measure) >= target) {
      result->reached = true;
      lum = reaches(255) ? 255 : Bisect(0, 255, reaches);
    }
    result->lum = lum;
    result->chrom = probe.Chrom(lum);
    result->fidelity = reached;
    result->encodes = probe.encodes();
    return true;
  } catch (...) {
    *error = DescribeCurrentException();
  }
  return false;
}

}  // namespace ombjpeg
