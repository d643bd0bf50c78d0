// The band path of ombjpeg encode: a header-only DIB describes the image to
// the encoder, and the encoder's row reader takes each row from the file
// when the encoder wants it (top to bottom, on the thread that called the
// encoder).
#include "band_encode.h"

#include <stdexcept>
#include <vector>

#include "ombjplug/dib.h"

namespace ombjpeg {
namespace {

struct RowSource {
  ImageRows& rows;
  int32_t next = 0;
  std::string error;  // why reading stopped

  static void OMBJ_CDECL Read(void* context, int32_t y, unsigned char* pixels) {
    auto* source = static_cast<RowSource*>(context);
    if (y != source->next) source->error = "rows asked out of order";
    if (!source->error.empty() || !source->rows.Next(pixels, &source->error)) throw std::runtime_error(source->error);
    ++source->next;
  }
};

// The header of a packed DIB with no pixel rows: the size, the format and,
// for gray, the identity palette the encoder recognises.
std::vector<uint8_t> HeaderOnlyDib(const ImageRows& rows) {
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + (rows.gray ? 1024 : 0), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = rows.width;
  h->biHeight = rows.height;
  h->biPlanes = 1;
  h->biBitCount = rows.gray ? 8 : 24;
  h->biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(DibStride(rows.width, h->biBitCount)) * rows.height);
  if (rows.gray) {
    h->biClrUsed = 256;
    auto* palette = reinterpret_cast<RGBQUAD*>(dib.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<uint8_t>(i);
  }
  return dib;
}

}  // namespace

BandEncodeResult EncodeByBands(ImageRows& rows, const JpegOptions& options, omb::ReplacingFile& file,
                               uint32_t* bytes, std::string* error) {
  RowSource source{rows, 0, {}};
  std::vector<uint8_t> dib = HeaderOnlyDib(rows);
  if (EncodeToFile(reinterpret_cast<BITMAPINFO*>(dib.data()), options, file, nullptr, error, bytes, RowSource::Read,
                   &source))
    return BandEncodeResult::kEncoded;
  if (source.error.empty()) return BandEncodeResult::kOutputFailed;
  *error = source.error;
  return BandEncodeResult::kInputFailed;
}

}  // namespace ombjpeg
