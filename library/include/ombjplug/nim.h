// TNim, the JPEG encoder: constructed over a DIB and an output, it writes
// the whole image as one JFIF file per Write and, given a preview buffer,
// decodes its own coefficients into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ombjplug/dib.h"
#include "ombjplug/export.h"
#include "ombjplug/streams.h"
#include "ombjplug/write_info.h"

// One Huffman table. bits and huffval are the contents of a DHT segment;
// ehufco/ehufsi are derived from them (T.81 Annex C).
struct HUFF_TBL {
  uint8_t bits[17];      // bits[k]: number of codes of length k; bits[0] is 0
  uint8_t huffval[256];  // symbols by increasing code length
  uint16_t ehufco[256];  // code of each symbol
  int8_t ehufsi[256];    // code length of each symbol; 0: no code
};

// One scan of a progressive script (T.81 G.1.1).
struct scan_info {
  int16_t comps_in_scan;
  int16_t component_index[3];  // 0 Y, 1 Cb, 2 Cr
  int16_t Ss, Se, Ah, Al;
};

namespace ombj {
struct SeqLayout;
struct SeqCodes;
struct SeqBand;
class BandStores;
class BandGrid;
class StripHook;
class StripSource;
class ProgressPacer;
}  // namespace ombj

struct huff_entropy_coder;
struct d_derived_tbl;
struct TNimInternals;
struct TReconstructionState;

class OMBJ_API TNim : public TOmbrelDib, public TImageIO {
 public:
  // Writes into a file handle the caller opened; the handle stays open.
  TNim(BITMAPINFO* bmi, void* bits, void* fileHandle, void* previewBits);
  // Writes into stream and deletes it on destruction.
  TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* stream, void* previewBits);
  // The same with the size of the preview buffer. From DeferredPreviewBytes
  // up, the encoder keeps its coefficients in the preview buffer while it
  // writes and allocates none of its own: each Write then overwrites the
  // whole buffer, and every preview pixel is made again from the DIB's
  // pixels (which must stay as they are) after it, by FillPreviewRegion or,
  // without deferral, for the whole image at the end of the Write. Such an
  // encoder cannot write from a row reader (1002).
  TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* stream, void* previewBits, size_t previewBytes);
  // The preview buffer that holds the coefficients as well as the pixels of
  // an image with this header: at least its pixel bytes.
  static size_t DeferredPreviewBytes(const BITMAPINFOHEADER& header);
  ~TNim() override;

  // Encodes the image from offset 0 of the output; failures are exceptions.
  bool Write(TWriteInfo& info) override;

  // Fills image row `row` (0 at the top) with the DIB's width of pixels in
  // its format (blue-green-red, or gray levels); may throw.
  typedef void(OMBJ_CDECL* TRowReader)(void* context, int32_t row, unsigned char* pixels);
  // Write for a caller that does not hold the whole image: the constructor's
  // DIB gives the header (and gray palette) only, its pixel rows are never
  // read; the rows come from read, on the calling thread, top to bottom, a
  // few bands of MCU rows at a time. The bytes are those Write gives.
  bool WriteFromRows(TWriteInfo& info, TRowReader read, void* context);

  // The preview reconstruction on demand, for a caller that shows only part
  // of it at a time. While on, Write leaves the preview buffer untouched and
  // keeps its coefficients; FillPreviewRegion then fills rows top .. bottom
  // - 1 and columns left .. right - 1 (counted from the top left, clipped to
  // the image; whole MCUs around them) with exactly the pixels the whole
  // reconstruction gives, each MCU once per Write: what it filled before
  // stays as it is, also when the caller has changed it since. Nothing is
  // filled before the first Write, after a failed one, or with deferral off.
  void DeferPreview(bool defer);
  void FillPreviewRegion(int32_t top, int32_t left, int32_t bottom, int32_t right);

  TNim(const TNim&) = delete;
  TNim& operator=(const TNim&) = delete;

 private:
  friend struct TNimInternals;  // the stage tests reach the stages through it

  typedef int (TNim::*BlockCoder)(int16_t* block);
  typedef void (TNim::*PassFinisher)();

  // Object and pipeline (encoder.cpp).
  void Init(BITMAPINFOHEADER* bmih);
  bool IsGrayScale() const;  // 8-bit with the identity gray ramp
  void WriteTrailer();
  void ReportCompletion();

  // Quality and quantization (quantize.cpp).
  void FillTables();
  void ScaleQTables();
  void QuntizeDCTBlock(int16_t* block, int16_t* table);
  static void ComputeReciprocals(const int16_t* table, uint16_t recip[3][64]);

  // Geometry, colour transform and DCT (color_transform.cpp, fdct.cpp).
  void PrepareDCTBuffer();
  // The coefficient buffer's size for an image: 2 bytes a sample of the
  // MCU-padded image, half as many chroma samples again for colour.
  static uint64_t CoefficientBytes(int64_t width, int64_t height, bool gray);
  void RequireCoefficients();  // makes the coefficient buffer if there is none
  void BuildColorTables();
  void ResetBlockCursors();
  void TransformImage(int startPercent, int endPercent);
  // hook, when given, sees each strip on the thread that transformed it.
  void TransformImage(int startPercent, int endPercent, TRowReader read, void* context,
                      ombj::StripHook* hook = nullptr);
  void TransformStrips(int64_t first, int64_t end, int band, ombj::StripHook* hook);
  // Memory row `row` of the image being read (image_data holds memory rows
  // image_base_row and up).
  const unsigned char* ImageRow(int32_t row) const {
    return image_data + static_cast<ptrdiff_t>(row - image_base_row) * row_bytes;
  }
  // One strip into its blocks at luma (and chroma).
  void TransformMcuRow(int32_t topRow, int32_t rows, bool fullStrip, int16_t* luma, int16_t* chroma);
  void TransformGrayRow(int32_t topRow, int32_t rows, int16_t (*blocks)[64], int16_t* luma);
  static void fwd_dct(int16_t* block);

  // Sequential Huffman coding (huffman_table.cpp, huffman_sequential.cpp).
  void WriteSeqJPEG(int startPercent, int endPercent);
  ombj::SeqLayout SequentialLayout();
  void PrepareSeqCoding(ombj::SeqCodes& codes);
  void WriteSeqAlone(const ombj::SeqLayout& layout, int startPercent, int endPercent);
  void WriteSeqBands(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, int startPercent, int endPercent);
  // Transform, quantization and statistics in one pass over each band, then
  // the coding in bands: the baseline write on more than one thread.
  void TransformAndWriteSeqBands(int codingStart, int codingEnd, TRowReader read, void* context);
  bool SeqBandsWanted();
  void ChainSeqBand(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, ombj::SeqBand* band, int b,
                    int16_t* lastDc);
  // With stores, the bands are coded from their symbols, else from the
  // coefficient buffer.
  void CodeSeqBands(const ombj::SeqLayout& layout, const ombj::BandGrid& bands, ombj::SeqBand* band, int span,
                    ombj::BandStores* stores = nullptr);
  void htest_one_block(int16_t* block, int tbl_no);
  void encode_one_block(int16_t* block, int tbl_no);
  void emit_bits(uint16_t code, int16_t size);
  // Runs code(writer) with a bit writer over the output buffer that starts
  // from and returns to the pending bits in putBuffer/putCount
  // (entropy_common.h).
  template <bool kWholeBytes, class Count, class Code>
  void WithBitWriter(uint32_t& putBuffer, Count& putCount, Code code);
  void flush_bits();
  static void jpeg_gen_optimal_table(HUFF_TBL& tbl, int32_t* freq);
  static void fix_huff_tbl(HUFF_TBL& tbl);

  // Marker segments (marker_writer.cpp).
  void WriteJPEGHeader();
  void WriteScanHeader();
  void WriteDHT(const HUFF_TBL& tbl, int classAndId);
  void WriteMarkerWord(int value);

  // Progressive mode (scan_script.cpp, huffman_progressive.cpp).
  void WriteProgrJPEG(int first, int last);
  // The transform (percent 0 .. first) and the write, each strip quantized
  // right after its transform, while its blocks are in the cache.
  void TransformAndWriteProgressive(int first, int last, TRowReader read, void* context);
  void WriteProgrJPEG(int first, int last, ombj::StripSource* source);
  void QuantizeMcus(int64_t first, int64_t end);
  void InitProgrScript();
  void ProgressiveCompress(int height, int width, int first, int last);
  void ProgressiveScansOnPool(int height, int width, int first, int last, ombj::StripSource* source);
  void PutBytes(const uint8_t* bytes, size_t n);
  void InitPass(int pass);
  void WriteProgrScanHeader();
  void CodeScanUnits(int height, int width);
  int encode_mcu_DC_first(int16_t* block);
  int encode_mcu_AC_first(int16_t* block);
  int encode_mcu_DC_refine(int16_t* block);
  int encode_mcu_AC_refine(int16_t* block);
  // Runs code(emitter) with the symbol counter or writer of the current
  // pass; the emitters carry emit_symbol, put_bits, emit_buffered_bits.
  template <class Code>
  void WithEmitter(Code code);
  void emit_eobrun(huff_entropy_coder* coder);
  void pflush_bits(huff_entropy_coder* coder);
  void finish_pass_gather_phuff();
  void finish_pass_phuff();
  void jpeg_make_c_derived_tbl(HUFF_TBL* tbl, d_derived_tbl** slot);
  void FreeProgressiveState();

  // Preview reconstruction (reconstruct.cpp).
  void FillQuantizedImage(unsigned char* target);
  // The predictors each strip starts from and what has been reconstructed
  // since the last Write; DeferReconstruction makes them for the deferral.
  void StartReconstruction(TReconstructionState& state);
  std::array<uint16_t, 3> StripDcSum(int64_t strip, int32_t mcusPerRow) const;
  // The strips of a whole MCU height; a last, shorter one follows when
  // rest_rows > 0.
  int32_t FullStrips() const { return strip_start > 0 ? strip_start / (is_gray ? 8 : 16) + 1 : 0; }
  void DeferReconstruction();
  void DiscardDeferredPreview();
  // The DC differences of mcus MCUs whose blocks are at luma and chroma
  // undone from the predictors in dc, which are left where they end.
  void UndoDcDifferences(int16_t* luma, int16_t* chroma, int32_t mcus, std::array<uint16_t, 3>& dc) const;
  // MCU columns firstMcu .. endMcu - 1 of a strip whose blocks are at luma
  // and chroma, DC values absolute, into target; with done, only those it
  // does not mark, which it then marks.
  void ReconstructStripMcus(unsigned char* target, int64_t strip, int16_t* luma, int16_t* chroma, int32_t firstMcu,
                            int32_t endMcu, uint8_t* done);
  // A quantized strip, DC differences from dc, into the preview buffer.
  void ReconstructQuantizedStrip(int64_t strip, int16_t* luma, int16_t* chroma, int32_t mcus,
                                 std::array<uint16_t, 3> dc);
  // Whether the banded baseline write makes its preview from each strip as
  // it is quantized (preview_made), keeping no coefficients; and the
  // progress steps the write then gives the reconstruction.
  bool PreviewFromQuantizedStrips() const;
  void ReportReconstructionSteps();
  // Strips first .. end - 1, MCU columns firstMcu .. endMcu - 1, those not
  // reconstructed yet, in items of stripsPerItem strips on the pool.
  void ReconstructRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                         int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer);
  // The same with the quantized blocks made again from the DIB's pixels:
  // for coefficients kept in the preview buffer, which the pixels overwrite.
  void RecomputeRegion(TReconstructionState& state, unsigned char* target, int64_t first, int64_t end,
                       int32_t firstMcu, int32_t endMcu, int64_t stripsPerItem, ombj::ProgressPacer* pacer);
  void WriteMcuPixels(unsigned char* target, int32_t topRow, int32_t column, int32_t rows, int32_t cols,
                      int16_t* const* blocks);
  void rev_dct(int16_t* block, const int32_t* multipliers);

  // Write and its settings.
  unsigned char* image_data = nullptr;
  int32_t image_base_row = 0;
  unsigned char* preview_bits = nullptr;
  int32_t image_width = 0;
  int32_t image_height = 0;
  bool progressive_mode = false;

  // Quantization.
  int32_t lum_quality = 0;
  int32_t chrom_quality = 0;
  int32_t detail_threshold = 6000;
  int16_t quant_tbl[2][64] = {};
  uint16_t quant_recip[2][3][64] = {};  // per scaled quant_tbl entry: rounding bias, multiplier, shift multiplier
  int32_t dequant_tbl[2][64] = {};

  // MCU grid and coefficient buffer.
  bool is_gray = false;
  int32_t strip_start = 0;
  int32_t full_width = 0;
  int32_t rest_rows = 0;
  int32_t rest_cols = 0;
  int32_t row_bytes = 0;
  int32_t full_bytes = 0;
  int32_t mcu_y_step = 0;
  int32_t mcu_c_step = 0;
  int32_t padded_width = 0;
  int32_t padded_height = 0;
  int16_t* coef_buffer = nullptr;  // locked global memory, made on first need, freed by the destructor
  uint64_t coef_bytes = 0;
  int16_t* chroma_coefs = nullptr;
  int16_t* block_ptr[6] = {};      // Y0, Y1, Y2, Y3, Cb, Cr

  // Sequential Huffman coding.
  HUFF_TBL dc_huff_tbl[2] = {};
  HUFF_TBL ac_huff_tbl[2] = {};
  int32_t dc_count[2][257] = {};
  int32_t ac_count[2][257] = {};
  uint32_t put_buffer = 0;
  int16_t put_count = 0;

  // Preview reconstruction tables.
  int32_t ycc_rgb_tab[4][256] = {};  // Cr to red, Cb to blue, Cr to green, Cb to green
  uint8_t range_limit_tab[1408] = {};
  bool defer_preview = false;
  bool preview_made = false;         // the write reconstructed the preview as it went
  size_t preview_bytes = 0;        // the preview buffer's size, when the caller gave it
  bool coefs_in_preview = false;   // coef_buffer is the preview buffer, not a block of its own
  TReconstructionState* deferred_preview = nullptr;  // owned; made by the first deferring Write

  // Progressive state.
  int16_t comp_tbl_no[3] = {0, 1, 1};
  scan_info scan_script[10] = {};
  int32_t num_scans = 0;
  int32_t cur_scan = 0;
  huff_entropy_coder* entropy = nullptr;  // allocated on the first progressive write
  BlockCoder encode_mcu = nullptr;
  PassFinisher finish_pass = nullptr;
};
