/*
 * Drives libjpeg-turbo over in-memory images, with the quantization tables taken from a finished
 * JPEG. ReadQuantTables collects them in zigzag order, PeerCompress reorders them and installs
 * them in its encoder, and PeerDecompress turns the resulting file back into rows. Both codec
 * directions flip the row order, because JPEG scanlines run top-down while the buffers are
 * bottom-up.
 */
#include "peer_codec.h"

#include <cstdio>
#include <jpeglib.h>

#include <stdexcept>

#include "encoder/tables.h"

namespace omb_bench {

namespace {

// libjpeg requires that error_exit does not return, and its default ends the process; throwing
// instead lets the benchmark report the message.
void ThrowOnError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw std::runtime_error(message);
}

}  // namespace

QuantTables ReadQuantTables(const std::vector<uint8_t>& jpeg) {
  QuantTables t{};
  // The first segment follows the two-byte start-of-image marker.
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    // The length counts its own two bytes but not the marker, so a segment ends at i + 2 + length.
    const size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    // Entropy-coded data follows the start of scan, so the walk by segment lengths ends here.
    if (marker == 0xDA) break;
    if (marker == 0xDB) {
      size_t p = i + 4;
      // One segment may hold several tables, each an id byte plus 64 values. With two tables the
      // length is 132, and the second ends exactly at the limit, i + 134.
      while (p + 65 <= i + 2 + length) {
        const int id = jpeg[p] & 15;
        if (id < 2) {
          for (int k = 0; k < 64; ++k) t.zigzag[id][k] = jpeg[p + 1 + k];
          if (id + 1 > t.count) t.count = id + 1;
        }
        p += 65;
      }
    }
    i += 2 + length;
  }
  return t;
}

std::vector<uint8_t> PeerCompress(const uint8_t* rows, int width, int height, int stride, bool gray,
                                  const QuantTables& tables, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = ThrowOnError;
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults depend on in_color_space, so it is set first; for colour input they choose YCbCr
  // with 4:2:0 sampling.
  jpeg_set_defaults(&cinfo);
  for (int t = 0; t < tables.count; ++t) {
    unsigned int natural[64];
    for (int k = 0; k < 64; ++k) natural[ombj::kZigzagToNatural[k]] = tables.zigzag[t][k];
    // jpeg_add_quant_table expects natural order, and a scale of 100 percent leaves the values
    // unchanged.
    jpeg_add_quant_table(&cinfo, t, natural, 100, TRUE);
  }
  cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // With a height of 3000, scanline 0 is read from stored row 2999.
    JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<size_t>(height - 1 - cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The destination manager allocated this buffer with malloc; destroying the compressor does not
  // release it, so it is copied and then freed here.
  std::vector<uint8_t> result(out, out + outSize);
  free(out);
  return result;
}

void PeerDecompress(const std::vector<uint8_t>& jpeg, uint8_t* rows, int stride, bool gray) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = ThrowOnError;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header sets a default output colour space, so the choice has to come after it and
  // before decompression starts.
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const int height = static_cast<int>(cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows + static_cast<size_t>(height - 1 - cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace omb_bench
