// libjpeg-turbo decoding with warnings captured, and our own marker parser.
#include "support/jpeg_decode.h"

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <limits>

#include <jpeglib.h>

namespace omb_test {
namespace {

// An error manager that turns fatal errors into a longjmp and collects the
// text of every warning (message level -1).
struct CapturingErrors {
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
  std::longjmp(self->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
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
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

void InstallErrors(Decompressor& d, std::vector<std::string>* warnings, std::string* error) {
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
  InstallErrors(d, &out.warnings, &out.error);
  if (setjmp(d.errors.jump)) {
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  out.progressive = d.cinfo.progressive_mode;
  d.cinfo.out_color_space = d.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  d.cinfo.do_fancy_upsampling = options.fancy_upsampling ? TRUE : FALSE;
  d.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d.cinfo);
  out.width = static_cast<int>(d.cinfo.output_width);
  out.height = static_cast<int>(d.cinfo.output_height);
  out.components = d.cinfo.output_components;
  const size_t stride = static_cast<size_t>(out.width) * out.components;
  out.pixels.resize(stride * out.height);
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
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d.cinfo);
  for (int c = 0; c < d.cinfo.num_components; ++c) {
    const jpeg_component_info& info = d.cinfo.comp_info[c];
    JpegCoefficients::Component component;
    component.width_in_blocks = static_cast<int>(info.width_in_blocks);
    component.height_in_blocks = static_cast<int>(info.height_in_blocks);
    for (int row = 0; row < component.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*d.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d.cinfo),
                                                             arrays[c], row, 1, FALSE);
      for (int column = 0; column < component.width_in_blocks; ++column)
        for (int k = 0; k < DCTSIZE2; ++k) component.coefficients.push_back(blocks[0][column][k]);
    }
    if (info.quant_table)
      component.quant_table.assign(info.quant_table->quantval, info.quant_table->quantval + DCTSIZE2);
    out.components.push_back(std::move(component));
  }
  jpeg_finish_decompress(&d.cinfo);
  out.ok = true;
  return out;
}

std::vector<const JpegSegment*> ParsedJpeg::All(uint8_t marker) const {
  std::vector<const JpegSegment*> found;
  for (const JpegSegment& s : segments)
    if (s.marker == marker) found.push_back(&s);
  return found;
}

ParsedJpeg ParseJpegSegments(const std::vector<uint8_t>& data) {
  ParsedJpeg out;
  auto fail = [&out](const std::string& why, size_t at) {
    out.ok = false;
    out.error = why + " at offset " + std::to_string(at);
    return out;
  };
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return fail("no SOI", 0);
  out.segments.push_back(JpegSegment{0xD8, 0, {}, {}});
  size_t pos = 2;
  for (;;) {
    if (pos + 2 > data.size()) return fail("missing EOI", pos);
    if (data[pos] != 0xFF) return fail("expected a marker", pos);
    const uint8_t marker = data[pos + 1];
    if (marker == 0xD9) {
      out.segments.push_back(JpegSegment{marker, pos, {}, {}});
      if (pos + 2 != data.size()) return fail("bytes after EOI", pos + 2);
      out.ok = true;
      return out;
    }
    if (pos + 4 > data.size()) return fail("truncated segment length", pos);
    const size_t length = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
    if (length < 2 || pos + 2 + length > data.size()) return fail("segment runs past the end", pos);
    JpegSegment segment;
    segment.marker = marker;
    segment.offset = pos;
    segment.payload.assign(data.begin() + static_cast<long>(pos + 4), data.begin() + static_cast<long>(pos + 2 + length));
    pos += 2 + length;
    if (marker == 0xDA) {
      const size_t start = pos;
      while (pos < data.size()) {
        if (data[pos] == 0xFF) {
          if (pos + 1 >= data.size()) return fail("0xFF at the end of the data", pos);
          if (data[pos + 1] != 0x00) break;
          pos += 2;
        } else {
          ++pos;
        }
      }
      segment.entropy_data.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(pos));
    }
    out.segments.push_back(std::move(segment));
  }
}

std::vector<DhtTable> ParseDht(const JpegSegment& dht) {
  std::vector<DhtTable> tables;
  size_t p = 0;
  const std::vector<uint8_t>& b = dht.payload;
  while (p + 17 <= b.size()) {
    DhtTable t;
    t.table_class = b[p] >> 4;
    t.id = b[p] & 15;
    int codes = 0;
    for (int k = 1; k <= 16; ++k) codes += t.bits[k] = b[p + k];
    p += 17;
    if (p + codes > b.size()) break;
    t.huffval.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + codes));
    p += codes;
    tables.push_back(std::move(t));
  }
  return tables;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

}  // namespace omb_test
