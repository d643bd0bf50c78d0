// How the encoder cuts the image into bands of MCU rows for the worker
// pool. The cut depends on the image only, never on the thread count, and
// the output does not depend on it at all.
#pragma once

#include <cstdint>

namespace ombj {

// MCU rows per band: enough work per band to outweigh handing it over,
// and enough bands to keep every thread busy on the photographs.
constexpr int32_t kBandMcuRows = 4;

class BandGrid {
 public:
  BandGrid(int64_t units, int64_t perBand)
      : units_(units), perBand_(perBand), count_(static_cast<int>((units + perBand - 1) / perBand)) {}
  int count() const { return count_; }
  int64_t First(int band) const { return band * perBand_; }
  int64_t End(int band) const { return First(band) + perBand_ < units_ ? First(band) + perBand_ : units_; }

 private:
  int64_t units_;
  int64_t perBand_;
  int count_;
};

// Called by a band's worker after each strip (MCU row) of the band is
// transformed, in strip order within the band.
class StripHook {
 public:
  // True when StripBlocks gives every strip a place of its own, so that
  // the transform needs no coefficient buffer.
  virtual bool GivesBlocks() const { return false; }
  // Where the strip's luminance blocks go, its chroma blocks right after
  // them; null: their place in the coefficient buffer. Called on the
  // strip's thread just before its transform.
  virtual int16_t* StripBlocks(int, int64_t) { return nullptr; }
  virtual void AfterStrip(int band, int64_t strip) = 0;
  // Called on the calling thread in band order, once every strip of the
  // band is transformed and hooked.
  virtual void BandDone(int) {}

 protected:
  ~StripHook() = default;
};

// Makes the quantized coefficients of a write, calling the hook after
// each strip.
class StripSource {
 public:
  virtual void Make(StripHook& hook) = 0;

 protected:
  ~StripSource() = default;
};

}  // namespace ombj
