// The bisection of --target-size over one encoder writing into memory.
#include "target_size.h"

#include <cstdlib>
#include <new>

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

class SizeProbe {
 public:
  SizeProbe(BITMAPINFO* dib, const JpegOptions& options)
      : stream_(new TMemoryStream(0, kMoveable, GrowthStep(dib))),
        encoder_(dib, nullptr, stream_, nullptr), options_(options), offset_(options.chrom - options.lum) {}

  int Chrom(int lum) const { return Clamp(lum + offset_); }

  // The file size at luminance quality lum.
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

}  // namespace

bool FindTargetQuality(BITMAPINFO* dib, const JpegOptions& options, uint32_t target, TargetQuality* result,
                       std::string* error) {
  try {
    SizeProbe probe(dib, options);
    *result = TargetQuality();
    // Invariant: `coarse` fits, `fine` does not (or is below the scale).
    int coarse = 255;
    uint32_t coarseBytes = probe.SizeAt(coarse);
    if (coarseBytes > target) {
      result->lum = coarse;
      result->chrom = probe.Chrom(coarse);
      result->bytes = coarseBytes;
      result->encodes = probe.encodes();
      return true;
    }
    int fine = -1;
    const uint32_t finestBytes = probe.SizeAt(0);
    if (finestBytes <= target) {
      coarse = 0;
      coarseBytes = finestBytes;
    } else {
      fine = 0;
    }
    while (coarse - fine > 1) {
      const int middle = (coarse + fine) / 2;
      const uint32_t bytes = probe.SizeAt(middle);
      if (bytes <= target) {
        coarse = middle;
        coarseBytes = bytes;
      } else {
        fine = middle;
      }
    }
    result->fits = true;
    result->lum = coarse;
    result->chrom = probe.Chrom(coarse);
    result->bytes = coarseBytes;
    result->encodes = probe.encodes();
    return true;
  } catch (...) {
    *error = DescribeCurrentException();
  }
  return false;
}

}  // namespace ombjpeg
