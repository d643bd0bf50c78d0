// libFuzzer target over the encoder and the thumbnail functions: random
// sizes from 1 x 1 upward, random pixels and settings, sequential or
// progressive, with and without a preview buffer, then random resampling,
// smart-cut and crop geometry on the same image. Every input must run
// without touching memory it does not own; the library's own exceptions are
// expected answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ombjplug/ombjplug.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // The rest of the input, cycled to fill n bytes.
  void Fill(uint8_t* out, size_t n) {
    const size_t rest = size_ - pos_;
    for (size_t i = 0; i < n; ++i) out[i] = rest ? data_[pos_ + i % rest] : static_cast<uint8_t>(i * 31);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::vector<uint8_t> MakeDib(int width, int height, bool gray, Input& in) {
  const int bits = gray ? 8 : 24;
  const int stride = ((bits * width + 31) / 32) * 4;
  const size_t paletteBytes = gray ? 1024 : 0;
  std::vector<uint8_t> dib(40 + paletteBytes + static_cast<size_t>(stride) * height);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  std::memcpy(dib.data(), &h, sizeof h);
  if (gray) {
    auto* pal = reinterpret_cast<RGBQUAD*>(dib.data() + 40);
    for (int i = 0; i < 256; ++i) pal[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  in.Fill(dib.data() + 40 + paletteBytes, dib.size() - 40 - paletteBytes);
  return dib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int width = 1 + in.Word() % 96;
  const int height = 1 + in.Word() % 96;
  const uint8_t flags = in.Byte();
  TWriteInfo info{};
  info.lumQuality = static_cast<int16_t>(in.Word() % 300);
  info.chromQuality = static_cast<int16_t>(in.Word() % 300);
  info.sharpen = static_cast<int16_t>(in.Byte() % 101);
  info.progressive = (flags & 2) ? static_cast<uint8_t>(1 + (flags >> 4)) : 0;
  const bool gray = flags & 1;
  const bool preview = flags & 4;

  const unsigned short thumbWidth = static_cast<unsigned short>(in.Word() % 160);
  const unsigned short thumbHeight = static_cast<unsigned short>(in.Word() % 160);
  const uint8_t fitMode = in.Byte();
  const int position = static_cast<int8_t>(in.Byte());
  CVRect crop(static_cast<int16_t>(in.Word()) % 160, static_cast<int16_t>(in.Word()) % 160,
              static_cast<int16_t>(in.Word()) % 160, static_cast<int16_t>(in.Word()) % 160);

  std::vector<uint8_t> dib = MakeDib(width, height, gray, in);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(dib.data());
  const size_t imageBytes = dib.size() - 40 - (gray ? 1024 : 0);
  std::vector<uint8_t> previewBits(preview ? imageBytes : 0);
  ProgressData.progressCallback = nullptr;
  try {
    auto* stream = new TMemoryStream;
    TNim encoder(bmi, nullptr, stream, preview ? previewBits.data() : nullptr);
    encoder.Write(info);
    if (stream->GetSize() < 4) __builtin_trap();  // a Write that returned wrote a file
    stream->Flush();
    encoder.Write(info);
  } catch (const TOBError&) {
  } catch (const TStreamError&) {
  }

  try {
    unsigned short w = thumbWidth, h = thumbHeight;
    if (fitMode % 3 == 2) {
      CVRect cut;
      PrepareSmartCrop(bmi->bmiHeader.biWidth ? &bmi->bmiHeader : nullptr, w, h, cut, position);
      BITMAPINFOHEADER* scaled = Resample(&bmi->bmiHeader, w, h, false);
      BITMAPINFOHEADER* thumb = nullptr;
      try {
        thumb = CropDib(scaled, &cut);
      } catch (...) {
        FreeDIB(scaled);
        throw;
      }
      FreeDIB(scaled);
      FreeDIB(thumb);
    } else {
      FreeDIB(Resample(&bmi->bmiHeader, w, h, fitMode % 3 == 1));
    }
    FreeDIB(CropDib(&bmi->bmiHeader, &crop));
  } catch (const TOBError&) {
  }

  // The production as the thumbnail page runs it: a first preview, then one
  // that may keep the scaled image while the cut moves to the other side.
  BITMAPINFOHEADER* resampled = nullptr;
  BITMAPINFOHEADER* thumb = nullptr;
  try {
    TThumbnailFit fit;
    fit.fitThumbnail = fitMode % 3 != 0;
    fit.smartCut = fitMode % 3 == 2;
    for (int pass = 0; pass < 2; ++pass) {
      fit.smartCutPosition = pass == 0 ? position : 100 - position;
      ProduceThumbnail(&bmi->bmiHeader, thumbWidth, thumbHeight, fit, pass == 1, resampled, thumb);
      const int32_t boxWidth = std::max<int32_t>(1, thumbWidth), boxHeight = std::max<int32_t>(1, thumbHeight);
      if (fit.fitThumbnail && (thumb->biWidth != boxWidth || thumb->biHeight != boxHeight)) __builtin_trap();
    }
  } catch (const TOBError&) {
  }
  ReleaseThumbnailImages(resampled, thumb);
  return 0;
}
