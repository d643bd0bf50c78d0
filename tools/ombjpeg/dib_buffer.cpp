// Image-sized blocks: aligned to huge pages natively, plain heap blocks on
// Windows.
#include "dib_buffer.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace ombjpeg {
namespace {

#if !defined(_WIN32)
// Gets memory for image-sized blocks and lays out a packed DIB in one of them. Failure to allocate
// travels as a null block, which Allocate turns into false. The header, the palette and the row
// padding are written here, so a reader has only the pixels left to fill.
constexpr size_t kHugePage = size_t{2} << 20;
#endif

}  // namespace

// Releases memory from both malloc and aligned_alloc, so the block need not remember its origin.
void LargeBlockFree::operator()(uint8_t* p) const { std::free(p); }

LargeBlock AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
#if !defined(_WIN32)
  if (bytes >= 4 * kHugePage) {
    // aligned_alloc wants a size that is a multiple of the alignment: 9 MiB becomes 10 MiB.
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return LargeBlock(static_cast<uint8_t*>(p));
  }
#endif
  return LargeBlock(static_cast<uint8_t*>(std::malloc(bytes)));
}

bool DibBuffer::Allocate(int32_t width, int32_t height, bool gray) {
  block_.reset();
  width_ = width;
  height_ = height;
  gray_ = gray;
  // Five 24-bit pixels take 15 bytes and get a stride of 16.
  stride_ = ((gray ? 8 : 24) * width + 31) / 32 * 4;
  // size() reads the stride, height and gray fields, so they must be set first.
  block_ = AllocateLargeBlock(size());
  if (!block_) return false;
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(gray ? 8 : 24);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(image_size());
  h.biClrUsed = h.biClrImportant = gray ? 256 : 0;
  std::memcpy(block_.get(), &h, sizeof h);
  if (gray) {
    uint8_t* palette = block_.get() + 40;
    for (int i = 0; i < 256; ++i) {
      palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
      palette[4 * i + 3] = 0;
    }
  }
  const size_t used = static_cast<size_t>(width) * channels();
  if (used < static_cast<size_t>(stride_)) {
    for (int32_t y = 0; y < height; ++y) std::memset(Row(y) + used, 0, stride_ - used);
  }
  return true;
}

}  // namespace ombjpeg
