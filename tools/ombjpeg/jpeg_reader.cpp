// JPEG through libjpeg-turbo (native build), after ReadJpegHeader has
// refused what is not decoded here and checked the file against the frame
// size. Rows are decoded straight into the DIB (blue-green-red or gray) with
// the library's default, accurate integer IDCT and smooth upsampling. A
// truncated or corrupt file is refused rather than filled with gray: every
// warning but extraneous bytes between segments ends the decode.
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* self = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, self->message);
  std::longjmp(self->jump, 1);
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
  OnJpegError(cinfo);
}

// Only plain data lives in this frame: the caller owns the decompressor.
bool Decode(jpeg_decompress_struct* cinfo, ErrorManager* errors, std::FILE* f, const JpegHeader& header,
            DibBuffer* dib, std::string* error) {
  if (setjmp(errors->jump)) return false;
  jpeg_stdio_src(cinfo, f);
  jpeg_read_header(cinfo, TRUE);
  const bool gray = cinfo->num_components == 1;
  cinfo->out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != static_cast<JDIMENSION>(header.width) ||
      cinfo->output_height != static_cast<JDIMENSION>(header.height)) {
    std::snprintf(errors->message, sizeof errors->message, "malformed JPEG header (two frame sizes)");
    return false;
  }
  if (!AllocateDib(dib, header.width, header.height, gray, error)) {
    std::snprintf(errors->message, sizeof errors->message, "%s", error->c_str());
    return false;
  }
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = dib->Row(static_cast<int32_t>(cinfo->output_scanline));
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

}  // namespace

bool ReadJpeg(std::FILE* f, const JpegHeader& header, DibBuffer* dib, std::string* error) {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  errors.base.emit_message = OnJpegMessage;
  jpeg_create_decompress(&cinfo);
  std::rewind(f);
  std::string detail;
  const bool ok = Decode(&cinfo, &errors, f, header, dib, &detail);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) *error = !detail.empty() ? detail : std::string("unreadable JPEG data: ") + errors.message;
  return ok;
}

}  // namespace detail
}  // namespace ombjpeg
