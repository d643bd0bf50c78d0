// libFuzzer target over the encoder and the DIB and thumbnail functions:
// random sizes from 1 x 1 upward, DIB headers of every shape the functions
// must survive (short or over-long palettes, 1-, 4-, 8- and 24-bit, 12-, 40-
// and 124-byte headers, top-down rows, any biSizeImage), each in a buffer of
// exactly its declared size, random pixels and settings, sequential or
// progressive, with and without a preview buffer, written on three threads
// and again on one by the serial progressive coder (the same bytes), then
// random resampling, smart-cut and crop geometry, the gray test, the row
// flip and the colour swap on the same image. Every input must run without
// touching memory it does not own; the library's own exceptions are
// expected answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/huffman_progressive.h"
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

// The header of one DIB, as random as the library must survive: depth,
// palette length (biClrUsed short, 0 for 2^bits or longer than 2^bits),
// header size, row order, biSizeImage and palette contents.
struct DibShape {
  int bits = 24;
  uint32_t clrUsed = 0;
  uint32_t storedEntries = 0;  // entries the buffer holds
  uint32_t headerSize = 40;
  bool topDown = false;
  uint32_t sizeImage = 0;
  bool rampPalette = true;     // entry i = gray i; otherwise random entries
};

// Shape byte 0 is the plain DIB of the chosen depth: 8-bit gray with a full
// identity ramp, or 24-bit colour.
DibShape ReadShape(bool gray, Input& in) {
  DibShape shape;
  const uint8_t form = in.Byte();
  const uint8_t count = in.Byte();
  shape.sizeImage = (form & 0x40) ? static_cast<uint32_t>(in.Word()) * 977u : 0;
  static const int kIndexedDepths[] = {8, 8, 4, 1};
  shape.bits = gray ? kIndexedDepths[(form >> 4) & 3] : 24;
  if (shape.bits <= 8) {
    const uint32_t full = 1u << shape.bits;
    switch (form & 3) {
      case 0: shape.clrUsed = 0; break;                           // 0 means 2^bits
      case 1: shape.clrUsed = 1 + count % full; break;            // a short palette
      case 2: shape.clrUsed = full + 1 + count; break;            // longer than the depth allows
      default: shape.clrUsed = count == 255 ? 0xFFFFFFFFu : full; break;
    }
    shape.storedEntries = shape.clrUsed == 0 ? full : std::min(shape.clrUsed, full);
  } else if (form & 3) {
    shape.clrUsed = count;  // a colour table the library does not read
  }
  shape.headerSize = (form & 4) ? ((form & 0x80) ? 12 : 124) : 40;
  shape.topDown = form & 8;
  shape.rampPalette = !(count & 0x80) || (form & 3) == 0;
  return shape;
}

// A packed DIB in a buffer of exactly the size its header declares (the
// header, the palette entries it really holds, the rows).
std::vector<uint8_t> MakeDib(int width, int height, const DibShape& shape, Input& in) {
  const int stride = ((shape.bits * width + 31) / 32) * 4;
  const size_t headerBytes = std::max<uint32_t>(shape.headerSize, 40);
  const size_t paletteBytes = 4u * shape.storedEntries;
  std::vector<uint8_t> dib(headerBytes + paletteBytes + static_cast<size_t>(stride) * height);
  BITMAPINFOHEADER h{};
  h.biSize = shape.headerSize;
  h.biWidth = width;
  h.biHeight = shape.topDown ? -height : height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(shape.bits);
  h.biSizeImage = shape.sizeImage;
  h.biClrUsed = h.biClrImportant = shape.clrUsed;
  std::memcpy(dib.data(), &h, sizeof h);
  if (shape.rampPalette) {
    auto* pal = reinterpret_cast<RGBQUAD*>(dib.data() + headerBytes);
    for (uint32_t i = 0; i < shape.storedEntries; ++i) pal[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    in.Fill(dib.data() + headerBytes + paletteBytes, dib.size() - headerBytes - paletteBytes);
  } else {
    in.Fill(dib.data() + headerBytes, dib.size() - headerBytes);
  }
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

  const DibShape shape = ReadShape(gray, in);
  std::vector<uint8_t> dib = MakeDib(width, height, shape, in);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(dib.data());
  const size_t imageBytes = static_cast<size_t>((shape.bits * width + 31) / 32) * 4 * height;
  std::vector<uint8_t> previewBits(preview ? imageBytes : 0);
  ProgressData.progressCallback = nullptr;
  try {
    auto* stream = new TMemoryStream;
    TNim encoder(bmi, nullptr, stream, preview ? previewBits.data() : nullptr);
    OmbjSetThreadCount(3);
    encoder.Write(info);
    if (stream->GetSize() < 4) __builtin_trap();  // a Write that returned wrote a file
    const auto* bytes = static_cast<const uint8_t*>(static_cast<void*>(*stream));
    const std::vector<uint8_t> onPool(bytes, bytes + stream->GetSize());
    // The same write on one thread, by the serial progressive coder,
    // gives the same bytes.
    OmbjSetThreadCount(1);
    ombj::testing::UseSerialProgressiveCoder(true);
    stream->Flush();
    struct BandCoderAgain {
      ~BandCoderAgain() { ombj::testing::UseSerialProgressiveCoder(false); }
    } bandCoderAgain;
    encoder.Write(info);
    bytes = static_cast<const uint8_t*>(static_cast<void*>(*stream));
    if (static_cast<size_t>(stream->GetSize()) != onPool.size() || !std::equal(onPool.begin(), onPool.end(), bytes)) __builtin_trap();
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

  // The in-place functions on the same header, with the rows found from it.
  try {
    if (IsGrayScale(&bmi->bmiHeader) && shape.bits > 8) __builtin_trap();  // no palette to be gray
    ExchangeRows(bmi, nullptr);
    RevertColors(bmi, nullptr);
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
