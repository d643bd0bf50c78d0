// libjpeg-turbo decoding with warnings captured.
#include "support/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace omb_test {
namespace {

// An error manager that turns fatal errors into a longjmp and collects the
// text of every warning (message level -1).
struct CapturingErrors {
  // Must stay the first member: libjpeg only knows the jpeg_error_mgr, and the handlers cast its
  // address back to CapturingErrors.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  std::vector<std::string>* warnings;
  std::string* error;
};

void OnError(j_common_ptr cinfo) {
  auto* self = reinterpret_cast<CapturingErrors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  *self->error = text;
  // libjpeg requires error_exit never to return, so control goes back to the setjmp in the calling
  // decode function.
  std::longjmp(self->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  // Levels of 0 and above are trace messages, not warnings, and are dropped.
  if (level >= 0) return;
  auto* self = reinterpret_cast<CapturingErrors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  self->warnings->push_back(text);
}

// The decompressor and its error manager; set up by Begin, which returns
// false when the header cannot be read.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  CapturingErrors errors{};
  // Set only after jpeg_create_decompress returns, so the destructor skips a decompressor that was
  // never created.
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void InstallErrors(Decompressor& d, std::vector<std::string>* warnings, std::string* error) {
  // jpeg_std_error fills in every handler with its default, so the two overrides have to come
  // after it.
  d.cinfo.err = jpeg_std_error(&d.errors.base);
  d.errors.base.error_exit = OnError;
  d.errors.base.emit_message = OnMessage;
  d.errors.warnings = warnings;
  d.errors.error = error;
}

}  // namespace

DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& data, const DecodeOptions& options) {
  DecodedJpeg out;
  Decompressor d;
  // Errors go in before jpeg_create_decompress because creation itself can already report one.
  InstallErrors(d, &out.warnings, &out.error);
  // Reads as 0 on the first pass; a fatal error lands here again with 1, and the warnings gathered
  // until then are returned with the error text.
  if (setjmp(d.errors.jump)) {
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  // The source reads straight from data without copying, so data has to outlive the decompression.
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  out.progressive = d.cinfo.progressive_mode;
  // Output settings take effect only between reading the header and jpeg_start_decompress.
  d.cinfo.out_color_space = d.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  d.cinfo.do_fancy_upsampling = options.fancy_upsampling ? TRUE : FALSE;
  d.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d.cinfo);
  out.width = static_cast<int>(d.cinfo.output_width);
  out.height = static_cast<int>(d.cinfo.output_height);
  out.components = d.cinfo.output_components;
  // Rows are packed without padding: an RGB image 3 pixels wide has a stride of 9 bytes.
  const size_t stride = static_cast<size_t>(out.width) * out.components;
  out.pixels.resize(stride * out.height);
  // jpeg_read_scanlines advances output_scanline, which both picks the destination row and ends
  // the loop.
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + stride * d.cinfo.output_scanline;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  out.ok = true;
  return out;
}

JpegCoefficients ReadJpegCoefficients(const std::vector<uint8_t>& data) {
  JpegCoefficients out;
  Decompressor d;
  InstallErrors(d, &out.warnings, &out.error);
  if (setjmp(d.errors.jump)) {
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  // Reads the whole file and stops before dequantization and the inverse transform, so the values
  // are those stored in the file.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d.cinfo);
  for (int c = 0; c < d.cinfo.num_components; ++c) {
    const jpeg_component_info& info = d.cinfo.comp_info[c];
    JpegCoefficients::Component component;
    component.width_in_blocks = static_cast<int>(info.width_in_blocks);
    component.height_in_blocks = static_cast<int>(info.height_in_blocks);
    for (int row = 0; row < component.height_in_blocks; ++row) {
      // Maps one block row at a time, read-only; the pointer is good only until the next access,
      // so its values are copied at once. Coefficient k of a block ends up at (row *
      // width_in_blocks + column) * 64 + k.
      JBLOCKARRAY blocks = (*d.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d.cinfo),
                                                             arrays[c], row, 1, FALSE);
      for (int column = 0; column < component.width_in_blocks; ++column)
        for (int k = 0; k < DCTSIZE2; ++k) component.coefficients.push_back(blocks[0][column][k]);
    }
    // Without a table for the component, quant_table stays empty.
    if (info.quant_table)
      component.quant_table.assign(info.quant_table->quantval, info.quant_table->quantval + DCTSIZE2);
    out.components.push_back(std::move(component));
  }
  jpeg_finish_decompress(&d.cinfo);
  out.ok = true;
  return out;
}

}  // namespace omb_test
