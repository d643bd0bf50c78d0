// TOmbrelDib and the free DIB functions: creation, gray tests, flipping and
// the blue/red exchange.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "imaging/dib_layout.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/write_info.h"
#include "platform/platform.h"

using ombj::ThrowError;

namespace {

// ProgressData is shared, so constructing a TOmbrelDib, even a crop of another one, sets the
// percentage back to 0 and enables progress again.
void ResetProgress() {
  ProgressData.percent = 0;
  ProgressData.enabled = 1;
}

unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }

constexpr uint32_t kLongestHeader = 124;  // BITMAPV5HEADER

}  // namespace

// Rounds a row up to whole 32-bit words. A width of 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4
// words, hence 16 bytes. The product is formed in 64 bits, but the result is not range checked
// here.
int32_t DibStride(int32_t width, int bitCount) {
  return static_cast<int32_t>(((static_cast<int64_t>(bitCount) * width + 31) / 32) * 4);
}

namespace ombj {

// Works out where palette and rows lie from the header alone, without touching the memory behind
// it. Each early return hands back the layout with readable not set, and callers must test that
// before using the other fields.
DibLayout LayoutOf(const BITMAPINFOHEADER& h) {
  DibLayout layout;
  const int bits = h.biBitCount;
  const bool indexed = bits == 1 || bits == 4 || bits == 8;
  if (!indexed && bits != 16 && bits != 24 && bits != 32) return layout;
  if (h.biCompression != BI_RGB || h.biSize < 40 || h.biSize > kLongestHeader || h.biWidth < 0)
    return layout;
  const uint32_t maxEntries = indexed ? 1u << bits : 0;
  // A biClrUsed of 0 means a full palette, so 8 bits give 256 entries and, with a 40-byte header,
  // rows at 40 + 1024 = 1064. Above 8 bits the field is ignored and the count is 0.
  const uint32_t entries = indexed && h.biClrUsed ? h.biClrUsed : maxEntries;
  if (entries > maxEntries) return layout;
  const int64_t stride = ((static_cast<int64_t>(bits) * h.biWidth + 31) / 32) * 4;
  if (stride > INT32_MAX) return layout;
  // A negative height marks a top-down image. Subtracting in unsigned arithmetic also handles
  // INT32_MIN, whose magnitude does not fit in int32_t.
  layout.rows = h.biHeight < 0 ? 0u - static_cast<uint32_t>(h.biHeight) : static_cast<uint32_t>(h.biHeight);
  layout.stride = static_cast<int32_t>(stride);
  layout.imageBytes = static_cast<uint64_t>(stride) * layout.rows;
  layout.paletteEntries = entries;
  layout.paletteOffset = h.biSize;
  layout.rowsOffset = h.biSize + 4 * entries;
  layout.readable = true;
  return layout;
}

// The throwing form of LayoutOf, for callers that cannot go on without a layout.
DibLayout ReadableLayoutOf(const BITMAPINFOHEADER& header) {
  const DibLayout layout = LayoutOf(header);
  if (!layout.readable) ThrowError(kErrUnsupportedFormat);
  return layout;
}

}  // namespace ombj

// --- TOmbrelDib ----------------------------------------------------------

TOmbrelDib::TOmbrelDib() : header(nullptr), pixels(nullptr), numColors(0), borrowed(false) {
  ResetProgress();
}

// Wraps memory that stays the caller's: borrowed keeps the destructor from freeing it, so it must
// outlive this object. The caller's header is modified.
TOmbrelDib::TOmbrelDib(BITMAPINFO* bmi, void* bits)
    : header(nullptr), pixels(nullptr), numColors(0), borrowed(true) {
  ResetProgress();
  if (!bmi) ThrowError(ombj::kErrNoMemory);
  // The header is checked before anything of it is rewritten.
  const ombj::DibLayout layout = ombj::ReadableLayoutOf(bmi->bmiHeader);
  header = &bmi->bmiHeader;
  numColors = static_cast<uint16_t>(layout.paletteEntries);
  header->biSizeImage = static_cast<DWORD>(layout.imageBytes);
  // Writes the resolved count back, so a biClrUsed of 0 in an 8-bit image becomes 256 and agrees
  // with numColors.
  header->biClrUsed = header->biClrImportant = numColors;
  // Without a separate pixel block the DIB is packed, and its rows follow the palette.
  pixels = bits ? Bytes(bits) : Bytes(header) + layout.rowsOffset;
}

// Copies a rectangle into a new block that this object owns, with right and bottom exclusive. The
// source is only read and may be released afterwards.
TOmbrelDib::TOmbrelDib(TOmbrelDib* source, int left, int top, int right, int bottom)
    : header(nullptr), pixels(nullptr), numColors(0), borrowed(false) {
  ResetProgress();
  if (!source || !source->header) ThrowError(ombj::kErrNoMemory);
  const BITMAPINFOHEADER& src = *source->header;
  // A reversed rectangle gives a negative difference, which becomes 0 and yields an empty image.
  const int width = std::max<int>(0, static_cast<int16_t>(right - left));
  const int height = std::max<int>(0, static_cast<int16_t>(bottom - top));
  const int bits = src.biBitCount;
  const uint16_t colors = source->numColors;  // what the source's wrapper found
  const int32_t stride = DibStride(width, bits);
  const uint64_t imageSize = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  // Header, palette and pixels share one block, so a single free in the destructor releases them
  // all.
  void* block = plat::MemAllocLocked(plat::kMemMoveable, 40 + 4ull * colors + imageSize);
  if (!block) ThrowError(ombj::kErrNoMemory);
  header = static_cast<BITMAPINFOHEADER*>(block);
  *header = BITMAPINFOHEADER{};
  header->biSize = 40;
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bits);
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(imageSize);
  header->biXPelsPerMeter = src.biXPelsPerMeter;
  header->biYPelsPerMeter = src.biYPelsPerMeter;
  header->biClrUsed = src.biClrUsed;
  header->biClrImportant = src.biClrImportant;
  numColors = colors;
  // The source header may be longer than 40 bytes, so its palette is found through biSize, while
  // the copy's palette always starts at 40.
  std::memcpy(Bytes(header) + 40, Bytes(source->header) + src.biSize, 4u * colors);
  pixels = Bytes(header) + 40 + 4u * colors;

  // Rows and columns outside the source repeat its nearest edge, so a
  // rectangle that reaches past the source never reads outside it.
  const int srcWidth = src.biWidth, srcHeight = src.biHeight;
  const int32_t srcStride = source->DibWidth();
  const int32_t rowCopy = static_cast<int32_t>((static_cast<int64_t>(bits) * width + 7) / 8);
  const bool inside = left >= 0 && top >= 0 && left + width <= srcWidth && top + height <= srcHeight;
  // Must come before the loop, because std::clamp needs an upper bound that is not below the lower
  // one. With no source rows, srcHeight - 1 would be -1.
  if (srcWidth <= 0 || srcHeight <= 0) {
    std::memset(pixels, 0, static_cast<size_t>(imageSize));
    return;
  }
  for (int y = 0; y < height; ++y) {
    const int imageRow = std::clamp(top + y, 0, srcHeight - 1);
    // Rows are stored bottom-up while top and y count from the top edge. In a source 10 rows high,
    // image row 2 is stored row 7.
    const unsigned char* from = source->pixels + static_cast<int64_t>(srcHeight - 1 - imageRow) * srcStride;
    unsigned char* to = pixels + static_cast<int64_t>(height - 1 - y) * stride;
    // Clears the padding too: 5 pixels at 24 bits fill 15 bytes of a 16-byte row.
    std::memset(to, 0, static_cast<size_t>(stride));
    if (inside) {
      std::memcpy(to, from + static_cast<int64_t>(left) * bits / 8, static_cast<size_t>(rowCopy));
    } else if (bits % 8 == 0) {
      const int bpp = bits / 8;
      for (int x = 0; x < width; ++x) {
        // With left = -2 the first two pixels both repeat column 0, and columns past the right
        // edge repeat srcWidth - 1.
        const int column = std::clamp(left + x, 0, srcWidth - 1);
        std::memcpy(to + x * bpp, from + column * bpp, static_cast<size_t>(bpp));
      }
    } else {
      const int64_t start = std::max<int64_t>(0, static_cast<int64_t>(left) * bits / 8);
      const int64_t end = std::min<int64_t>(start + rowCopy, (static_cast<int64_t>(srcWidth) * bits + 7) / 8);
      if (end > start) std::memcpy(to, from + start, static_cast<size_t>(end - start));
    }
  }
}

TOmbrelDib::~TOmbrelDib() {
  // Only blocks allocated by the cropping constructor are freed here. A default-constructed object
  // has a null header.
  if (!borrowed && header) plat::MemFreeLocked(header);
}

// Write and Read do nothing here and report success.
bool TOmbrelDib::Write(TWriteInfo&) { return true; }
bool TOmbrelDib::Read() { return true; }

// A handle lookup needs the first byte of a block: for a packed DIB that is
// the header, otherwise the separate pixel block itself.
TOmbrelDib::operator void*() const {
  // The DIB counts as packed when the pixels start exactly where the palette ends.
  const bool packed = pixels == Bytes(header) + header->biSize + 4u * numColors;
  return plat::MemHandleOf(packed ? static_cast<const void*>(header) : pixels);
}

// --- Free functions --------------------------------------------------------

BITMAPINFOHEADER* CreateDIB(int width, int height, uint16_t bitCount, uint16_t colors,
                            int xPelsPerMeter, int yPelsPerMeter) {
  // Zero sizes are allowed and give a block without pixels.
  if (width < 0 || height < 0) ThrowError(ombj::kErrNoMemory);
  const uint64_t imageSize =
      static_cast<uint64_t>(DibStride(width, bitCount)) * static_cast<uint64_t>(height);
  void* block = plat::MemAllocLocked(plat::kMemMoveable, 40 + 4ull * colors + imageSize);
  if (!block) ThrowError(ombj::kErrNoMemory);
  auto* h = static_cast<BITMAPINFOHEADER*>(block);
  *h = BITMAPINFOHEADER{};
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = (bitCount == 16 || bitCount == 32) ? 24 : bitCount;
  h->biCompression = BI_RGB;
  h->biSizeImage = static_cast<DWORD>(imageSize);
  h->biXPelsPerMeter = xPelsPerMeter;
  h->biYPelsPerMeter = yPelsPerMeter;
  h->biClrUsed = h->biClrImportant = colors;
  auto* palette = reinterpret_cast<RGBQUAD*>(Bytes(h) + 40);
  // Fills a ramp with equal channels, entry i having the value i. It is not stretched to the full
  // range: 16 colours give 0 to 15.
  for (unsigned i = 0; i < colors; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    palette[i] = RGBQUAD{v, v, v, 0};
  }
  return h;
}

// For blocks from CreateDIB, which come from the matching allocator.
void FreeDIB(BITMAPINFOHEADER* dib) { plat::MemFreeLocked(dib); }

// Tests the palette only, never the pixels. Equal channels in each entry are enough, so the grays
// may stand in any order.
bool IsGrayScale(BITMAPINFOHEADER* header) {
  // Deeper images have no palette to test; an unreadable header has none
  // that can be found.
  if (!header) return false;
  const ombj::DibLayout layout = ombj::LayoutOf(*header);
  if (!layout.readable || header->biBitCount > 8) return false;
  const auto* palette = reinterpret_cast<const RGBQUAD*>(Bytes(header) + layout.paletteOffset);
  for (unsigned i = 0; i < layout.paletteEntries; ++i)
    if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbGreen != palette[i].rgbBlue)
      return false;
  return true;
}

// Flips the image vertically in place. An unreadable header throws, even if there is nothing to
// swap.
void ExchangeRows(BITMAPINFO* bmi, void* bits) {
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  const ombj::DibLayout layout = ombj::ReadableLayoutOf(h);
  // Also leaves top-down images alone, since their height is negative.
  if (h.biHeight < 2) return;
  unsigned char* rows = bits ? Bytes(bits) : Bytes(&h) + layout.rowsOffset;
  // The stride is a multiple of 4, so whole words cover the row, padding included.
  const size_t words = static_cast<size_t>(layout.stride) / 4;
  const size_t stride = words * 4;
  // Stops at the middle: with 5 rows, 0 swaps with 4 and 1 with 3, and row 2 stays.
  for (int32_t i = 0; i < h.biHeight / 2; ++i) {
    unsigned char* a = rows + stride * i;
    unsigned char* b = rows + stride * (h.biHeight - 1 - i);
    for (size_t w = 0; w < words; ++w) {
      uint32_t x, y;
      std::memcpy(&x, a + 4 * w, 4);
      std::memcpy(&y, b + 4 * w, 4);
      std::memcpy(a + 4 * w, &y, 4);
      std::memcpy(b + 4 * w, &x, 4);
    }
  }
}

// Swaps the first and third byte of each pixel in place, so a second call restores the image.
// Depths other than 24 bits are left unchanged, but the header must still be readable.
void RevertColors(BITMAPINFO* bmi, void* bits) {
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  const ombj::DibLayout layout = ombj::ReadableLayoutOf(h);
  if (h.biBitCount != 24) return;
  unsigned char* rows = bits ? Bytes(bits) : Bytes(&h) + layout.rowsOffset;
  const int32_t stride = layout.stride;
  // Uses layout.rows rather than biHeight, so top-down images are converted as well.
  for (uint32_t y = 0; y < layout.rows; ++y) {
    // Each row starts from the stride, because p stops before the padding.
    unsigned char* p = rows + static_cast<int64_t>(stride) * y;
    for (int32_t x = 0; x < h.biWidth; ++x, p += 3) std::swap(p[0], p[2]);
  }
}
