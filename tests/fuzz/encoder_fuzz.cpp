// libFuzzer target over the encoder: random sizes from 1 x 1 upward, random
// pixels and settings, sequential or progressive, with and without a
// preview buffer. Every input must encode without touching memory it does
// not own; the expected library exceptions are fine.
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
  const int width = 1 + in.Word() % 300;
  const int height = 1 + in.Word() % 300;
  const uint8_t flags = in.Byte();
  TWriteInfo info{};
  info.lumQuality = static_cast<int16_t>(in.Word() % 300);
  info.chromQuality = static_cast<int16_t>(in.Word() % 300);
  info.sharpen = static_cast<int16_t>(in.Byte() % 101);
  info.progressive = (flags & 2) ? static_cast<uint8_t>(1 + (flags >> 4)) : 0;
  const bool gray = flags & 1;
  const bool preview = flags & 4;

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
  return 0;
}
