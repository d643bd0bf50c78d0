// The band path of ombjpeg encode: the PNM header is checked as the whole
// reader checks it, a header-only DIB describes the image to the encoder,
// and the encoder's row reader takes each row from the file when the
// encoder wants it (top to bottom, on the thread that called the encoder).
#include "band_encode.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "image_readers.h"

namespace ombjpeg {
namespace {

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct RowSource {
  std::FILE* file;
  detail::PnmLayout layout;
  std::vector<uint8_t> row;
  int32_t next = 0;
  std::string error;  // why reading stopped

  static void OMBJ_CDECL Read(void* context, int32_t y, unsigned char* pixels) {
    auto* source = static_cast<RowSource*>(context);
    if (y != source->next || std::fread(source->row.data(), 1, source->row.size(), source->file) != source->row.size()) {
      source->error = y != source->next ? "rows asked out of order" : "read error";
      throw std::runtime_error(source->error);
    }
    ++source->next;
    detail::ConvertPnmRow(source->layout, source->row.data(), pixels);
  }
};

// The header of a packed DIB with no pixel rows: the size, the format and,
// for gray, the identity palette the encoder recognises.
std::vector<uint8_t> HeaderOnlyDib(const detail::PnmLayout& layout) {
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + (layout.gray ? 1024 : 0), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = layout.width;
  h->biHeight = layout.height;
  h->biPlanes = 1;
  h->biBitCount = layout.gray ? 8 : 24;
  h->biSizeImage = static_cast<uint32_t>(static_cast<uint64_t>(DibStride(layout.width, h->biBitCount)) * layout.height);
  if (layout.gray) {
    h->biClrUsed = 256;
    auto* palette = reinterpret_cast<RGBQUAD*>(dib.data() + sizeof(BITMAPINFOHEADER));
    for (int i = 0; i < 256; ++i) palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<uint8_t>(i);
  }
  return dib;
}

}  // namespace

BandEncodeResult EncodeByBands(const std::string& input, const JpegOptions& options, omb::ReplacingFile& file,
                               BandEncodeInfo* info, std::string* error) {
  std::unique_ptr<std::FILE, CloseFile> f(std::fopen(input.c_str(), "rb"));
  struct stat status;
  if (!f || fstat(fileno(f.get()), &status) != 0 || !S_ISREG(status.st_mode)) return BandEncodeResult::kNotBandReadable;
  char magic[2] = {};
  if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6'))
    return BandEncodeResult::kNotBandReadable;
  RowSource source{f.get(), {}, {}, 0, {}};
  if (!detail::ReadPnmHeader(f.get(), magic[1] == '5', &source.layout, error)) return BandEncodeResult::kInputFailed;
  // The stream's own buffer takes the file in a few rows at a time.
  std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 16);
  source.row.resize(source.layout.rowBytes);
  std::vector<uint8_t> dib = HeaderOnlyDib(source.layout);
  info->width = source.layout.width;
  info->height = source.layout.height;
  if (EncodeToFile(reinterpret_cast<BITMAPINFO*>(dib.data()), options, file, nullptr, error, &info->bytes,
                   RowSource::Read, &source))
    return BandEncodeResult::kEncoded;
  if (source.error.empty()) return BandEncodeResult::kOutputFailed;
  *error = source.error;
  return BandEncodeResult::kInputFailed;
}

}  // namespace ombjpeg
