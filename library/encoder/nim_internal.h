// Access to TNim's stages and state for the stage tests, which check each
// step against known answers. Not part of the exported surface: only code
// linked with the library's internals includes it.
#pragma once

#include "ombjplug/nim.h"

struct TNimInternals {
  // Geometry of the MCU grid.
  static bool is_gray(const TNim& n) { return n.is_gray; }
  static int32_t strip_start(const TNim& n) { return n.strip_start; }
  static int32_t rest_rows(const TNim& n) { return n.rest_rows; }
  static int32_t rest_cols(const TNim& n) { return n.rest_cols; }
  static int32_t full_width(const TNim& n) { return n.full_width; }
  static int32_t padded_width(const TNim& n) { return n.padded_width; }
  static int32_t padded_height(const TNim& n) { return n.padded_height; }
  static int16_t* coef_buffer(TNim& n) {
    n.RequireCoefficients();
    return n.coef_buffer;
  }
  static int16_t* chroma_coefs(TNim& n) {
    n.RequireCoefficients();
    return n.chroma_coefs;
  }

  // Quantization.
  static void FillTables(TNim& n, int32_t lum, int32_t chrom) {
    n.lum_quality = lum;
    n.chrom_quality = chrom;
    n.FillTables();
  }
  static const int16_t* quant_tbl(const TNim& n, int t) { return n.quant_tbl[t]; }
  static const int32_t* dequant_tbl(const TNim& n, int t) { return n.dequant_tbl[t]; }
  static void Quantize(TNim& n, int16_t* block, int16_t* divisors, int32_t threshold) {
    n.detail_threshold = threshold;
    n.QuntizeDCTBlock(block, divisors);
  }
  static void ComputeReciprocals(const int16_t* divisors, uint16_t recip[3][64]) {
    TNim::ComputeReciprocals(divisors, recip);
  }

  // Transforms.
  static void TransformImage(TNim& n) {
    n.image_data = n.pixels;
    n.TransformImage(0, 35);
  }
  static void fwd_dct(int16_t* block) { TNim::fwd_dct(block); }
  static void rev_dct(TNim& n, int16_t* block, const int32_t* multipliers) { n.rev_dct(block, multipliers); }
  static const uint8_t* range_limit_tab(const TNim& n) { return n.range_limit_tab; }

  // Huffman tables and the sequential block coder.
  static void jpeg_gen_optimal_table(HUFF_TBL& tbl, int32_t* freq) { TNim::jpeg_gen_optimal_table(tbl, freq); }
  static void fix_huff_tbl(HUFF_TBL& tbl) { TNim::fix_huff_tbl(tbl); }
  static HUFF_TBL& dc_huff_tbl(TNim& n, int t) { return n.dc_huff_tbl[t]; }
  static HUFF_TBL& ac_huff_tbl(TNim& n, int t) { return n.ac_huff_tbl[t]; }
  static int32_t* dc_count(TNim& n, int t) { return n.dc_count[t]; }
  static int32_t* ac_count(TNim& n, int t) { return n.ac_count[t]; }
  static void htest_one_block(TNim& n, int16_t* block, int t) { n.htest_one_block(block, t); }
  static void encode_one_block(TNim& n, int16_t* block, int t) { n.encode_one_block(block, t); }
  static void emit_bits(TNim& n, uint16_t code, int16_t size) { n.emit_bits(code, size); }
  static void flush_bits(TNim& n) { n.flush_bits(); }
  static void flush_bytes(TNim& n) { n.flush_bytes(); }
  static void ResetOutput(TNim& n) {
    n.put_buffer = 0;
    n.put_count = 0;
    n.count = 0;
  }

  // A whole write from coefficients set by the caller instead of pixels:
  // Start writes the headers for the qualities (and leaves the quantizer
  // tables scaled), the caller fills coef_buffer, Finish codes and ends it.
  static void Start(TNim& n, int32_t lum, int32_t chrom, bool progressive) {
    ResetOutput(n);
    n.progressive_mode = progressive;
    n.detail_threshold = 6000;
    FillTables(n, lum, chrom);
    n.WriteJPEGHeader();
    n.flush_bytes();
    n.ScaleQTables();
  }
  static void Finish(TNim& n, unsigned char* preview) {
    if (n.progressive_mode)
      n.WriteProgrJPEG(35, 100);
    else
      n.WriteSeqJPEG(35, 100);
    n.WriteTrailer();
    if (preview) n.FillQuantizedImage(preview);
  }
  static void FillQuantizedImage(TNim& n, unsigned char* target, bool progressive) {
    n.progressive_mode = progressive;
    n.FillQuantizedImage(target);
  }
  static int32_t InitProgrScript(TNim& n, int32_t lum) {
    n.lum_quality = lum;
    n.InitProgrScript();
    return n.num_scans;
  }
  static const scan_info& scan(const TNim& n, int i) { return n.scan_script[i]; }
};
