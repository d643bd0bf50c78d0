// How the encoder cuts the image into bands of MCU rows for the worker
// pool. The cut depends on the image only, never on the thread count, and
// the output does not depend on it at all.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ombj {

// MCU rows per band: enough work per band to outweigh handing it over,
// and enough bands to keep every thread busy on the photographs.
constexpr int32_t kBandMcuRows = 4;

class BandGrid {
 public:
  BandGrid(int64_t units, int64_t perBand) : BandGrid(units, perBand, 0, 1) {}
  // The last `tailUnits` units (all of them when fewer) in bands of
  // `tailPerBand`, the units before them in bands of `perBand`.
  BandGrid(int64_t units, int64_t perBand, int64_t tailUnits, int64_t tailPerBand)
      : units_(units),
        perBand_(perBand),
        tailPerBand_(tailPerBand),
        head_(units > tailUnits ? (units - tailUnits + perBand - 1) / perBand : 0),
        count_(static_cast<int>(head_ + (units - std::min(units, head_ * perBand) + tailPerBand - 1) / tailPerBand)) {}
  int count() const { return count_; }
  int64_t First(int band) const {
    return band < head_ ? band * perBand_ : head_ * perBand_ + (band - head_) * tailPerBand_;
  }
  int64_t End(int band) const {
    const int64_t end = First(band) + (band < head_ ? perBand_ : tailPerBand_);
    return end < units_ ? end : units_;
  }

 private:
  int64_t units_;
  int64_t perBand_;
  int64_t tailPerBand_;
  int64_t head_;  // bands of perBand
  int count_;
};

// The bands of the baseline write that keeps symbols: each band is one
// item on the pool, and with bands of kBandMcuRows rows the threads finish
// up to a band apart. The last rows of a large image go in bands of one
// row, so that they end within a row of each other. In units of
// `unitsPerRow` (1: MCU rows); `blocksPerRow`, the blocks of an MCU row.
constexpr int32_t kFineTailMcuRows = 24;
constexpr int64_t kFineTailMinBlocks = int64_t{1} << 15;
inline BandGrid SymbolBands(int64_t mcuRows, int64_t unitsPerRow, int64_t blocksPerRow) {
  // Each band's store leaves part of a chunk unused: a small image, soon
  // written anyway, keeps its few bands.
  const bool fineTail = mcuRows >= 4 * kFineTailMcuRows && mcuRows * blocksPerRow >= kFineTailMinBlocks;
  const int64_t tail = fineTail ? kFineTailMcuRows : 0;
  return BandGrid(mcuRows * unitsPerRow, kBandMcuRows * unitsPerRow, tail * unitsPerRow, unitsPerRow);
}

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
  // The bands the strips are cut into; the hook's bands are these.
  virtual BandGrid Bands(int64_t strips) const { return BandGrid(strips, kBandMcuRows); }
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
