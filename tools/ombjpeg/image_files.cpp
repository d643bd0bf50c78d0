// PPM, PGM and BMP files of ombjpeg, the choice of reader by content, and
// the conversions between DIBs and Images.
#include "image_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The target attribute and the CPU test used with the shuffle are GNU extensions, so other
// compilers and processors keep to the plain loop.
#define OMB_X86_SHUFFLE 1
#endif

#include "image_readers.h"

namespace ombjpeg {
namespace {

// Reads image files into bottom-up DIBs and writes DIBs out as PNM or BMP through a sink.
// OpenImageFile tells the format by the first bytes and leaves the file behind them, so
// ReadImageIntoDib and OpenImageRows must reposition or close it before a format reader takes
// over. The PNM and BMP readers check dimensions and remaining file size before they allocate the
// image, and PNG chunks are walked before a decoder sees them. In the writer and in ImageFromDib,
// null bits mean that the rows follow the header and palette in memory.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Row bytes padded to a multiple of 4: 3 gray pixels are 24 bits, 55 / 32 gives one word, so 4
// bytes.
int32_t Stride(int32_t width, int bits) { return ((bits * width + 31) / 32) * 4; }

// EOF is not a space here, which lets the skipping loop in ReadPnmNumber end at the end of the
// file.
bool IsPnmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips whitespace and comments, then reads a decimal number; -1 when there
// is none, -2 when it has more digits than any sane dimension.
int64_t ReadPnmNumber(std::FILE* f) {
  int c = std::fgetc(f);
  for (;;) {
    // A comment is skipped up to its line end; the next turn then takes the line end as
    // whitespace. Comments count only in front of a number: a '#' directly behind a digit makes
    // the number malformed.
    if (c == '#') {
      while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(f);
    } else if (IsPnmSpace(c)) {
      c = std::fgetc(f);
    } else {
      break;
    }
  }
  if (c < '0' || c > '9') return -1;
  int64_t value = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    // Nine digits fit easily into the result. Leading zeros count too, so 0000000255 with its ten
    // digits is refused as well.
    if (++digits > 9) return -2;
    value = value * 10 + (c - '0');
    c = std::fgetc(f);
  }
  // The single whitespace byte after a number ends it; after maxval it is
  // the last byte of the header.
  if (c != EOF && !IsPnmSpace(c)) return -1;
  return value;
}

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// an int. The bytes 36 00 00 00 (hex) read as 54.
uint32_t Le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Byte i takes bits 8i to 8i + 7, so the result does not depend on the byte order of the machine.
void PutLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Red-green-blue pixels to blue-green-red or back.
#if OMB_X86_SHUFFLE
// Five pixels a step: a 16-byte load holds five whole pixels and the first
// byte of the sixth, which stays where it is until the next step (or the
// rest) writes that pixel. Reads and writes stay within the row.
__attribute__((target("ssse3"))) int32_t StoreBgrShuffled(const uint8_t* in, int32_t width, uint8_t* out) {
  // Swaps bytes 0 and 2 of each of the five triples; index 15 maps to itself.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int32_t x = 0;
  // The step touches bytes 3x to 3x + 15, and the sixth pixel asked for here ends at 3x + 17. For
  // a width of 11 the steps start at 0 and 5 and the function returns 10, leaving the last pixel
  // to the caller's loop.
  for (; x + 6 <= width; x += 5) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * static_cast<ptrdiff_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<ptrdiff_t>(x)), _mm_shuffle_epi8(pixels, order));
  }
  return x;
}
#endif

void StoreBgr(const uint8_t* in, int32_t width, uint8_t* out) {
  int32_t x = 0;
#if OMB_X86_SHUFFLE
  // Asked once and kept. Running the shuffle on a processor without SSSE3 would raise an illegal
  // instruction.
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) x = StoreBgrShuffled(in, width, out);
#endif
  // Continues behind the pixels already done; without the shuffle x is still 0 and this loop
  // converts the whole row.
  for (in += 3 * static_cast<ptrdiff_t>(x), out += 3 * static_cast<ptrdiff_t>(x); x < width; ++x, in += 3, out += 3) {
    // Red is saved before out[0] is written, so a row can also be converted in place.
    const uint8_t red = in[0];
    out[0] = in[2];
    out[1] = in[1];
    out[2] = red;
  }
}

// The size of the blocks in which pixel data is read and written.
constexpr size_t kBlockBytes = size_t{1} << 20;

const char kUnknownFormat[] = "not a PPM, PGM, BMP, PNG, TIFF or JPEG file";

// PNG stores its numbers with the highest byte first: 00 00 00 0D is 13.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320), continued
// from `crc` over the bytes.
uint32_t UpdateCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
  // Built on the first call and shared by later ones. Entry n is the effect of shifting the byte n
  // through the polynomial one bit at a time.
  static const struct Table {
    uint32_t entries[256];
    Table() {
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[n] = c;
      }
    }
  } table;
  // Neither the initial 0xFFFFFFFF nor the final inversion is applied here; the caller does both,
  // which is what allows a chunk to be fed in pieces.
  for (size_t i = 0; i < count; ++i) crc = table.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Walks a PNG file's chunks from after the signature up to IEND: every
// chunk must lie inside the file, every critical one must match its CRC,
// and the image data must be large enough to inflate to the rows the header
// declares (deflate's longest match, 258 bytes, costs at least 2 bits).
// Both builds do this before decoding, so that no declared length or size
// makes a decoder allocate what the file does not hold, and so that a
// damaged file is refused alike with either decoder (the imaging component
// does not check CRCs). The first eXIf chunk goes into *exif when given.
bool CheckPngChunks(std::FILE* f, std::vector<uint8_t>* exif, std::string* error) {
  // 258 bytes for 2 bits are 129 bytes per bit, times 8 bits: 1032 bytes out of each byte of data.
  constexpr int64_t kDeflateRatioMax = 1032;
  std::rewind(f);
  // Measured from the start, so this is the whole size. A failure gives -1, which the first length
  // test below refuses.
  const int64_t fileSize = detail::RemainingBytes(f);
  if (std::fseek(f, 8, SEEK_SET) != 0) {
    *error = "read error";
    return false;
  }
  // at is the offset of the next chunk's head, starting behind the 8-byte signature; fileSize - at
  // is what is left for it.
  int64_t at = 8, imageDataBytes = 0, rowBytes = 0, height = 0;
  std::vector<uint8_t> block(kBlockBytes);
  for (bool first = true;; first = false) {
    uint8_t head[8];
    // An empty chunk takes 12 bytes: 4 of length, 4 of type and 4 of CRC.
    if (fileSize - at < 12 || std::fread(head, 1, 8, f) != 8) {
      *error = "unreadable PNG data: the file ends before its IEND chunk";
      return false;
    }
    const uint32_t length = Be32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // The first limit is the largest length PNG permits and also keeps the later cast to long in
    // range where long has 32 bits. The second leaves room for the head and CRC: with 100 bytes
    // left, a chunk may hold at most 88.
    if (length > 0x7FFFFFFFu || static_cast<int64_t>(length) > fileSize - at - 12) {
      *error = "unreadable PNG data: chunk " + type + " of " + std::to_string(length) +
               " bytes lies past the end of the file";
      return false;
    }
    // Refuses both a first chunk that is not IHDR and an IHDR further on. The fixed length of 13
    // guarantees the bytes that are read from the block below.
    if (first != (type == "IHDR") || (first && length != 13)) {
      *error = "unreadable PNG data: the file does not start with its header chunk";
      return false;
    }
    // Bit 5 of the first type letter is the case bit: 'I' (0x49) lacks it and marks a critical
    // chunk, 'e' (0x65) has it and marks an ancillary one.
    const bool critical = (head[4] & 0x20) == 0;
    // An eXIf chunk dropped for its CRC leaves exif empty, so a later one can still be taken.
    const bool keep = exif && exif->empty() && type == "eXIf";
    // The CRC covers the type and the data but not the length.
    uint32_t crc = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
    if (critical || keep) {
      // The data passes through the block in pieces, so even a huge chunk needs no buffer of its
      // own size. A chunk of length 0 skips the loop and is judged by the CRC of its type alone.
      for (uint32_t left = length; left > 0;) {
        const size_t piece = std::min<size_t>(left, block.size());
        if (std::fread(block.data(), 1, piece, f) != piece) {
          *error = "read error";
          return false;
        }
        crc = UpdateCrc(crc, block.data(), piece);
        if (keep) exif->insert(exif->end(), block.begin(), block.begin() + piece);
        left -= static_cast<uint32_t>(piece);
      }
      uint8_t stored[4];
      if (std::fread(stored, 1, 4, f) != 4) {
        *error = "read error";
        return false;
      }
      if (keep && Be32(stored) != (crc ^ 0xFFFFFFFFu)) {
        exif->clear();  // a damaged ancillary chunk is ignored, as decoders do
      } else if (Be32(stored) != (crc ^ 0xFFFFFFFFu)) {
        *error = "unreadable PNG data: chunk " + type + " is damaged (its CRC does not match)";
        return false;
      }
    } else if (std::fseek(f, static_cast<long>(length), SEEK_CUR) != 0 || std::fseek(f, 4, SEEK_CUR) != 0) {
      *error = "read error";
      return false;
    }
    // The block still begins with the 13 header bytes, which the loop above read in one piece.
    if (first) {
      const uint8_t* ihdr = block.data();
      const int64_t width = Be32(ihdr);
      height = Be32(ihdr + 4);
      if (!detail::CheckDimensions(width, height, error)) return false;
      const int depth = ihdr[8], colorType = ihdr[9];
      // Colour types 2, 4 and 6 are RGB, gray with alpha, and RGB with alpha; gray and palette
      // images have one sample per pixel.
      const int samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
      // Rounded up to whole bytes: 10 pixels of one 1-bit sample take 17 / 8 = 2 bytes.
      rowBytes = (width * samples * depth + 7) / 8;
    }
    // Image data may be split over several IDAT chunks, so their lengths are added up for the test
    // after the loop. An 8-bit RGB image of 1000 x 1000 needs 3000000 bytes and therefore at least
    // 2907 bytes of data.
    if (type == "IDAT") imageDataBytes += length;
    at += 12 + static_cast<int64_t>(length);
    if (type == "IEND") break;
  }
  // The filtered rows, less their filter bytes, are the least the data
  // inflates to.
  if (imageDataBytes * kDeflateRatioMax < rowBytes * height) {
    *error = "the file is too small to hold the image it declares";
    return false;
  }
  return true;
}

}  // namespace

namespace detail {

bool CheckDimensions(int64_t width, int64_t height, std::string* error) {
  // Negative sides end here as well, with the same message.
  if (width <= 0 || height <= 0) {
    *error = "zero width or height";
    return false;
  }
  // The sides are tested before the product: two 32-bit sides from a PNG header could otherwise
  // overflow even 64 bits.
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    *error = "image dimensions " + std::to_string(width) + " x " + std::to_string(height) + " are too large";
    return false;
  }
  return true;
}

bool AllocateDib(DibBuffer* dib, int64_t width, int64_t height, bool gray, std::string* error) {
  // The narrowing casts rely on the caller having passed the sides through CheckDimensions.
  if (dib->Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), gray)) return true;
  *error = "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
  return false;
}

// Seeks to the end and back, so the caller's read position survives. Returns -1 when the position
// or the end cannot be found.
int64_t RemainingBytes(std::FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  std::fseek(f, here, SEEK_SET);
  return size - here;
}

namespace {

bool CheckRemaining(int64_t available, int64_t needed, std::string* error) {
  // Surplus bytes after the pixels are accepted. A negative count, from a failed size query or a
  // data offset past the end, fails here and is reported as 0 bytes.
  if (available < needed) {
    *error = "truncated pixel data (" + std::to_string(available < 0 ? 0 : available) + " of " +
             std::to_string(needed) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

bool ReadPnmHeader(std::FILE* f, bool gray, PnmLayout* layout, std::string* error) {
  // Each number is read only if the one before it was valid; the ones left out count as -1. A
  // width of -2 therefore comes with a height of -1, which is why the test for -2 comes before the
  // general one.
  const int64_t width = ReadPnmNumber(f);
  const int64_t height = width >= 0 ? ReadPnmNumber(f) : -1;
  const int64_t maxval = height >= 0 ? ReadPnmNumber(f) : -1;
  if (width == -2 || height == -2) {
    *error = "image dimensions are too large";
    return false;
  }
  if (width < 0 || height < 0 || maxval < 0) {
    *error = "malformed PNM header";
    return false;
  }
  if (maxval < 255 || maxval > 65535) {
    *error = "maxval " + std::to_string(maxval) + " is not supported (only 255 to 65535)";
    return false;
  }
  if (!CheckDimensions(width, height, error)) return false;
  layout->width = static_cast<int32_t>(width);
  layout->height = static_cast<int32_t>(height);
  layout->gray = gray;
  layout->maxval = static_cast<unsigned>(maxval);
  // Samples take two bytes as soon as maxval exceeds 255: 10 colour pixels at maxval 65535 make a
  // row of 60 bytes.
  layout->rowBytes = static_cast<size_t>(width) * (gray ? 1 : 3) * (maxval > 255 ? 2 : 1);
  // ReadPnmNumber has consumed the one whitespace byte after maxval, so the file now stands at the
  // first pixel byte and the rest of it can be compared with the need.
  return CheckRemaining(RemainingBytes(f), static_cast<int64_t>(layout->rowBytes) * height, error);
}

void ConvertPnmRow(const PnmLayout& layout, const uint8_t* in, uint8_t* out) {
  const int channels = layout.gray ? 1 : 3;
  const unsigned m = layout.maxval;
  // One byte per sample at full range needs no scaling: gray rows are copied and colour rows only
  // change their channel order.
  if (m == 255) {
    if (layout.gray) std::memcpy(out, in, layout.rowBytes);
    else StoreBgr(in, layout.width, out);
    return;
  }
  for (int32_t x = 0; x < layout.width; ++x, in += 2 * channels, out += channels)
    for (int c = 0; c < channels; ++c) {
      // Two-byte samples come high byte first: 01 00 is 256.
      const unsigned v = (unsigned{in[2 * c]} << 8) | in[2 * c + 1];
      // Channel 0 is red and goes to byte 2, as DIB pixels are stored blue first. Samples above
      // maxval are clamped before scaling.
      out[layout.gray ? 0 : 2 - c] = ScaleSample(v > m ? m : v, m);
    }
}

bool ReadPnm(std::FILE* f, bool gray, DibBuffer* dib, std::string* error) {
  PnmLayout layout;
  if (!ReadPnmHeader(f, gray, &layout, error)) return false;
  if (!AllocateDib(dib, layout.width, layout.height, gray, error)) return false;
  // Rows come in blocks of about kBlockBytes: few reads, each block still
  // in the cache while it is converted into its DIB rows.
  const size_t rowBytes = layout.rowBytes;
  // Rows of 12000 bytes give 1048576 / 12000 = 87 rows a block. A row longer than the block size
  // still gets a block of one row.
  const size_t blockRows = std::max<size_t>(1, kBlockBytes / rowBytes);
  std::vector<uint8_t> block(blockRows * rowBytes);
  for (int32_t top = 0; top < layout.height; top += static_cast<int32_t>(blockRows)) {
    // The last block holds only the rows that remain: 100 rows in blocks of 87 leave 13.
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(blockRows, layout.height - top));
    if (std::fread(block.data(), 1, rows * rowBytes, f) != rows * rowBytes) {
      *error = "read error";
      return false;
    }
    for (int32_t r = 0; r < rows; ++r) ConvertPnmRow(layout, block.data() + r * rowBytes, dib->Row(top + r));
  }
  return true;
}

bool ReadBmpHeader(std::FILE* f, BmpLayout* layout, std::string* error) {
  // The caller must have rewound the file; otherwise this is not the whole size and the data
  // offset would be compared with too small a number.
  const int64_t fileSize = RemainingBytes(f);
  // The 14-byte file header and the first 40 bytes of the info header, which hold all the fields
  // used here.
  uint8_t head[14 + 40];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    *error = "truncated BMP header";
    return false;
  }
  const uint32_t dataOffset = Le32(head + 10);
  const uint8_t* info = head + 14;
  const uint32_t infoSize = Le32(info);
  const int32_t width = static_cast<int32_t>(Le32(info + 4));
  const int32_t rawHeight = static_cast<int32_t>(Le32(info + 8));
  const uint16_t planes = Le16(info + 12);
  const uint16_t bitCount = Le16(info + 14);
  const uint32_t compression = Le32(info + 16);
  const uint32_t colorsUsed = Le32(info + 32);
  // Longer info headers are accepted up to 124 bytes; their extra fields are not looked at.
  if (infoSize < 40 || infoSize > 124 || planes != 1) {
    *error = "malformed BMP header";
    return false;
  }
  if (bitCount != 24 && bitCount != 8) {
    *error = "BMP with " + std::to_string(bitCount) + " bits per pixel is not supported (only 24 and 8)";
    return false;
  }
  if (compression != 0) {
    *error = "compressed BMP is not supported";
    return false;
  }
  // A negative height marks rows stored top first. It is widened before the negation because the
  // negative of -2147483648 does not fit 32 bits.
  const bool topDown = rawHeight < 0;
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (!CheckDimensions(width, height, error)) return false;

  uint8_t* grayOf = layout->grayOf;
  bool identity = true;
  // Starts as the identity, which a 24-bit file keeps, so ReadBmp applies the table to 8-bit
  // pixels only.
  for (int i = 0; i < 256; ++i) grayOf[i] = static_cast<uint8_t>(i);
  if (bitCount == 8) {
    // Zero stands for the full palette. The limit of 256 also bounds the read into the fixed
    // buffer below.
    const uint32_t entries = colorsUsed == 0 ? 256 : colorsUsed;
    if (entries > 256) {
      *error = "malformed BMP palette";
      return false;
    }
    uint8_t palette[256 * 4];
    // The palette follows the info header, whose length varies: at offset 54 after a 40-byte one.
    if (std::fseek(f, static_cast<long>(14 + infoSize), SEEK_SET) != 0 ||
        std::fread(palette, 4, entries, f) != entries) {
      *error = "truncated BMP palette";
      return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* p = palette + 4 * i;
      if (p[0] != p[1] || p[1] != p[2]) {
        *error = "8-bit BMP with a colour palette is not supported (only gray)";
        return false;
      }
      // An inverted gray palette has 255 as entry 0, so index 0 becomes level 255 and the table is
      // no longer the identity.
      grayOf[i] = p[0];
      identity = identity && p[0] == i;
    }
    // Indices beyond the palette read as black.
    for (uint32_t i = entries; i < 256; ++i) {
      grayOf[i] = 0;
      identity = false;
    }
  }
  const int32_t stride = Stride(width, bitCount);
  if (dataOffset < 14 + infoSize) {
    *error = "malformed BMP header";
    return false;
  }
  // The subtraction is done in 64 bits, so an offset past the end gives a negative count instead
  // of wrapping round.
  if (!CheckRemaining(fileSize - dataOffset, static_cast<int64_t>(stride) * height, error)) return false;
  layout->width = width;
  layout->height = static_cast<int32_t>(height);
  layout->topDown = topDown;
  layout->bitCount = bitCount;
  layout->stride = stride;
  layout->dataOffset = dataOffset;
  layout->identity = identity;
  return true;
}

bool ReadBmp(std::FILE* f, DibBuffer* dib, ImageFileKind* kind, std::string* error) {
  BmpLayout layout;
  if (!ReadBmpHeader(f, &layout, error)) return false;
  const int32_t width = layout.width, height = layout.height, stride = layout.stride;
  const bool topDown = layout.topDown, identity = layout.identity;
  const uint16_t bitCount = layout.bitCount;
  const uint8_t* grayOf = layout.grayOf;
  const uint32_t dataOffset = layout.dataOffset;
  if (!AllocateDib(dib, width, height, bitCount == 8, error)) return false;
  if (std::fseek(f, static_cast<long>(dataOffset), SEEK_SET) != 0) {
    *error = "read error";
    return false;
  }
  // The file's rows have the DIB's stride: bottom-up files are read in one
  // piece, top-down ones row by row into their places.
  const bool read = topDown ? [&] {
    // The return leaves only the lambda, whose result then goes through the same error path as the
    // single read of bottom-up files.
    for (int32_t y = 0; y < height; ++y)
      if (std::fread(dib->Row(y), 1, static_cast<size_t>(stride), f) != static_cast<size_t>(stride)) return false;
    return true;
  }()
                            : std::fread(dib->bits(), 1, dib->image_size(), f) == dib->image_size();
  if (!read) {
    *error = "read error";
    return false;
  }
  // Only an 8-bit file can get here, so each byte of a row is one palette index and is replaced by
  // its level.
  if (!identity) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = dib->Row(y);
      for (int32_t x = 0; x < width; ++x) row[x] = grayOf[row[x]];
    }
  }
  // Padding bytes in the file can hold anything. They are cleared so that equal images give equal
  // DIBs: 5 colour pixels use 15 of 16 bytes, and the last one is zeroed.
  const size_t used = static_cast<size_t>(width) * (bitCount / 8);
  for (int32_t y = 0; y < height; ++y) std::memset(dib->Row(y) + used, 0, static_cast<size_t>(stride) - used);
  *kind = bitCount == 8 ? ImageFileKind::kBmp8 : ImageFileKind::kBmp24;
  return true;
}

}  // namespace detail

namespace {

enum class FileFormat { kPpm, kPgm, kBmp, kPng, kTiff, kJpeg };

// Opens an image file for the readers, which seek (to the end for the
// file's size, back for a second look), and tells its format by its first
// bytes; the file is left after them. Null with *error set otherwise.
File OpenImageFile(const std::string& path, FileFormat* format, std::string* error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = std::strerror(errno);
    return f;
  }
  struct stat status;
  // The readers seek and need the size, which a pipe cannot offer. The returned empty File lets f
  // go out of scope, which closes the stream.
  if (fstat(fileno(f.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = "needs a seekable file (not a pipe, FIFO or device)";
    return File();
  }
  uint8_t magic[8] = {};
  // A file shorter than 8 bytes is no error yet; each test below first asks for as many bytes as
  // it compares.
  const size_t got = std::fread(magic, 1, sizeof magic, f.get());
  if (got >= 2 && magic[0] == 'P' && (magic[1] == '6' || magic[1] == '5')) {
    *format = magic[1] == '6' ? FileFormat::kPpm : FileFormat::kPgm;
  } else if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
    *format = FileFormat::kBmp;
  } else if (got >= 8 && !std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8)) {
    *format = FileFormat::kPng;
  } else if (got >= 4 && (!std::memcmp(magic, "II*\0", 4) || !std::memcmp(magic, "MM\0*", 4))) {
    *format = FileFormat::kTiff;
  } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    *format = FileFormat::kJpeg;
  } else {
    *error = kUnknownFormat;
    return File();
  }
  return f;
}

}  // namespace

bool ReadImageIntoDib(const std::string& path, const ReadOptions& options, DibBuffer* dib, ImageFileKind* kind,
                      std::string* error, ImageMetadata* metadata) {
  // Cleared first, so that text left from an earlier call is not taken for the outcome of this
  // one.
  error->clear();
  if (metadata) *metadata = ImageMetadata();
  // Stays null when the caller wants no metadata; the readers are then given no place for a
  // profile.
  std::vector<uint8_t>* icc = metadata ? &metadata->icc : nullptr;
  FileFormat format;
  File f = OpenImageFile(path, &format, error);
  if (!f) return false;
  bool ok = false;
  switch (format) {
    case FileFormat::kPpm:
    case FileFormat::kPgm:
      // Behind the two magic bytes, where ReadPnmNumber expects whitespace, a comment or the
      // width.
      std::fseek(f.get(), 2, SEEK_SET);
      *kind = format == FileFormat::kPpm ? ImageFileKind::kPpm : ImageFileKind::kPgm;
      ok = detail::ReadPnm(f.get(), format == FileFormat::kPgm, dib, error);
      break;
    case FileFormat::kBmp:
      std::rewind(f.get());
      ok = detail::ReadBmp(f.get(), dib, kind, error);
      break;
    case FileFormat::kPng:
      *kind = ImageFileKind::kPng;
      // Runs while the file is open and collects the Exif data on the way; the decoder that
      // follows supplies only the pixels and the profile.
      if (!CheckPngChunks(f.get(), metadata ? &metadata->exif : nullptr, error)) return false;
#if defined(_WIN32)
      // The component is given the path rather than the stream, so the stream is closed before it
      // starts.
      f.reset();
      ok = detail::ReadWithImagingComponent(path, options, dib, icc, error);
#else
      std::rewind(f.get());
      ok = detail::ReadPng(f.get(), options, dib, icc, error);
#endif
      break;
    case FileFormat::kTiff:
      *kind = ImageFileKind::kTiff;
      // Has to come before the stream is closed, as the decoder below works from the path.
      if (metadata) metadata->exif = detail::ReadTiffExif(f.get());
#if defined(_WIN32)
      if (!detail::CheckTiffLayout(f.get(), error)) return false;
      f.reset();
      ok = detail::ReadWithImagingComponent(path, options, dib, icc, error);
#else
      f.reset();
      ok = detail::ReadTiff(path, options, dib, icc, error);
#endif
      break;
    case FileFormat::kJpeg: {
      *kind = ImageFileKind::kJpeg;
      std::rewind(f.get());
      detail::JpegHeader header;
      // Also fills the metadata, and the header it returns is what ReadJpeg goes on with.
      if (!detail::ReadJpegHeader(f.get(), &header, metadata, error)) return false;
#if defined(_WIN32)
      f.reset();
      // The profile came from the APP2 segments already.
      ok = detail::ReadWithImagingComponent(path, options, dib, nullptr, error);
#else
      ok = detail::ReadJpeg(f.get(), header, dib, error);
#endif
      break;
    }
  }
  // A decoder can fail halfway through, so a partly filled image and its metadata are dropped
  // here.
  if (!ok) {
    *dib = DibBuffer();
    if (metadata) *metadata = ImageMetadata();
  }
  return ok;
}

std::unique_ptr<ImageRows> OpenImageRows(const std::string& path, const ReadOptions& options, ImageFileKind* kind,
                                         ImageMetadata* metadata, std::string* error) {
  error->clear();
  *metadata = ImageMetadata();
  FileFormat format;
  File f = OpenImageFile(path, &format, error);
  if (!f) return nullptr;
  // The row reader owns the file from here on.
  std::unique_ptr<ImageRows> rows;
  // A result of null with an empty *error means that the format has no row reader and is to be
  // read whole; null with a text means failure.
  switch (format) {
    case FileFormat::kPpm:
    case FileFormat::kPgm:
      std::fseek(f.get(), 2, SEEK_SET);
      *kind = format == FileFormat::kPpm ? ImageFileKind::kPpm : ImageFileKind::kPgm;
      // release() gives up the pointer without closing it, so f does not close a stream that the
      // row reader now uses.
      rows = detail::OpenPnmRows(f.release(), format == FileFormat::kPgm, error);
      break;
    case FileFormat::kBmp:
      std::rewind(f.get());
      rows = detail::OpenBmpRows(f.release(), error);
      // Whether the BMP is gray is known only once its header has been read, so *kind is left
      // alone on failure.
      if (rows) *kind = rows->gray ? ImageFileKind::kBmp8 : ImageFileKind::kBmp24;
      break;
#if !defined(_WIN32)
    case FileFormat::kPng:
      *kind = ImageFileKind::kPng;
      if (!CheckPngChunks(f.get(), &metadata->exif, error)) return nullptr;
      std::rewind(f.get());
      rows = detail::OpenPngRows(f.release(), options, &metadata->icc, error);
      break;
    case FileFormat::kTiff:
      *kind = ImageFileKind::kTiff;
      metadata->exif = detail::ReadTiffExif(f.get());
      // The TIFF row reader gets the path, so the stream is closed once the Exif data has been
      // read from it.
      f.reset();
      rows = detail::OpenTiffRows(path, options, &metadata->icc, error);
      break;
#endif
    // JPEG ends up here, and on Windows PNG and TIFF too, with *kind untouched.
    default:
      break;  // read whole
  }
  if (!rows) *metadata = ImageMetadata();
  return rows;
}

bool ReadImageFile(const std::string& path, Image* image, ImageFileKind* kind, std::string* error) {
  DibBuffer dib;
  // The options keep their defaults and no metadata is asked for.
  if (!ReadImageIntoDib(path, ReadOptions(), &dib, kind, error)) return false;
  *image = ImageFromDib(dib.header(), nullptr);
  return true;
}

bool WriteDibImage(ImageSink& sink, const BITMAPINFOHEADER* header, const uint8_t* bits, ImageFileKind kind,
                   std::string* error) {
  const bool sourceGray = header->biBitCount == 8;
  const bool wantGray = kind == ImageFileKind::kPgm || kind == ImageFileKind::kBmp8;
  const bool bmp = kind == ImageFileKind::kBmp24 || kind == ImageFileKind::kBmp8;
  // Both refusals come before the first write, so the sink receives nothing for an unsuitable
  // kind. Gray can be widened to colour, but colour is not reduced to gray.
  if (kind == ImageFileKind::kPng || kind == ImageFileKind::kTiff || kind == ImageFileKind::kJpeg) {
    *error = "PNG, TIFF and JPEG files cannot be written here";
    return false;
  }
  if (wantGray && !sourceGray) {
    *error = "a colour image cannot be written as a gray file";
    return false;
  }
  const int32_t width = header->biWidth, height = header->biHeight;
  const int32_t stride = Stride(width, header->biBitCount);
  if (!bits) {
    // A biClrUsed of 0 means 256 entries of 4 bytes, so the rows of a gray DIB with a 40-byte
    // header begin at offset 1064.
    const uint32_t colors = sourceGray ? (header->biClrUsed ? header->biClrUsed : 256) : 0;
    bits = reinterpret_cast<const uint8_t*>(header) + header->biSize + 4 * colors;
  }
  const int outBits = wantGray ? 8 : 24;
  // BMP rows are padded, PNM rows are not: 5 colour pixels take 16 bytes in a BMP and 15 in a PPM.
  const int32_t outStride = bmp ? Stride(width, outBits) : width * (outBits / 8);
  bool ok = true;
  if (bmp) {
    const uint32_t paletteBytes = wantGray ? 1024 : 0;
    const uint32_t imageBytes = static_cast<uint32_t>(outStride) * static_cast<uint32_t>(height);
    // Fields not set below stay zero, among them the compression, which marks plain pixels.
    uint8_t head[54] = {'B', 'M'};
    // The size of the whole file: 5 x 2 colour pixels give 54 + 0 + 32 = 86.
    PutLe32(head + 2, 54 + paletteBytes + imageBytes);
    PutLe32(head + 10, 54 + paletteBytes);
    PutLe32(head + 14, 40);
    PutLe32(head + 18, static_cast<uint32_t>(width));
    // A positive height declares bottom-up rows, which matches the stored order in which the rows
    // go out.
    PutLe32(head + 22, static_cast<uint32_t>(height));
    head[26] = 1;
    head[28] = static_cast<uint8_t>(outBits);
    PutLe32(head + 34, imageBytes);
    if (wantGray) {
      PutLe32(head + 46, 256);
      PutLe32(head + 50, 256);
    }
    ok = sink.Write(head, sizeof head, error);
    // A gray ramp in which entry i is level i, so pixel values stand for themselves. It is skipped
    // for colour, where paletteBytes is 0, and stops at the first failed write.
    for (int i = 0; ok && i < static_cast<int>(paletteBytes / 4); ++i) {
      const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
      ok = sink.Write(entry, 4, error);
    }
  } else {
    const std::string text = std::string(wantGray ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                             std::to_string(height) + "\n255\n";
    ok = sink.Write(text.data(), text.size(), error);
  }
  // BMP rows go out in stored order, PNM rows top first, gathered into
  // blocks of about kBlockBytes.
  const size_t blockRows = std::max<size_t>(1, kBlockBytes / static_cast<size_t>(outStride));
  // The zeros become the BMP row padding. Each row overwrites only its pixels at a fixed place in
  // the block, so the padding stays zero when the block is used again.
  std::vector<uint8_t> block(blockRows * outStride, 0);
  size_t filled = 0;
  for (int32_t i = 0; ok && i < height; ++i) {
    // Row 0 of the DIB is the bottom one, so a PNM of height 3 takes rows 2, 1, 0.
    const uint8_t* src = bits + static_cast<size_t>(bmp ? i : height - 1 - i) * stride;
    uint8_t* row = block.data() + filled * outStride;
    if (sourceGray && !wantGray) {
      for (int32_t x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
    } else if (sourceGray || bmp) {
      // The channel order already fits: gray to gray, or blue, green, red into a BMP.
      std::memcpy(row, src, static_cast<size_t>(width) * (sourceGray ? 1 : 3));
    } else {
      StoreBgr(src, width, row);
    }
    // The last block may be only partly filled, so filled rather than blockRows gives its length.
    if (++filled == blockRows || i == height - 1) {
      ok = sink.Write(block.data(), filled * outStride, error);
      filled = 0;
    }
  }
  return ok;
}

std::vector<uint8_t> MakePackedDib(const Image& image) {
  const int bits = image.gray ? 8 : 24;
  const int32_t stride = Stride(image.width, bits);
  const size_t paletteBytes = image.gray ? 1024 : 0;
  // Zero-filled, which takes care of the row padding and of the fourth byte of each palette entry.
  std::vector<uint8_t> dib(40 + paletteBytes + static_cast<size_t>(stride) * image.height, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = image.width;
  h.biHeight = image.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(stride) * static_cast<DWORD>(image.height);
  h.biClrUsed = h.biClrImportant = image.gray ? 256 : 0;
  std::memcpy(dib.data(), &h, sizeof h);
  uint8_t* palette = dib.data() + 40;
  for (size_t i = 0; i < paletteBytes / 4; ++i) {
    palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
  }
  uint8_t* rows = dib.data() + 40 + paletteBytes;
  const int channels = image.gray ? 1 : 3;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width * channels;
    // Images are stored top row first and DIBs bottom row first: with a height of 3, row 0 goes to
    // place 2.
    uint8_t* dst = rows + static_cast<size_t>(image.height - 1 - y) * stride;
    if (image.gray) {
      std::memcpy(dst, src, static_cast<size_t>(image.width));
    } else {
      StoreBgr(src, image.width, dst);
    }
  }
  return dib;
}

// The reverse of MakePackedDib: rows are flipped to top first, colour goes back to red, green,
// blue, and the padding is left behind because only width pixels of each row are copied.
Image ImageFromDib(const BITMAPINFOHEADER* header, const uint8_t* bits) {
  Image image;
  image.width = header->biWidth;
  image.height = header->biHeight;
  image.gray = header->biBitCount == 8;
  const int channels = image.gray ? 1 : 3;
  const int32_t stride = Stride(image.width, header->biBitCount);
  if (!bits) {
    // Only 8-bit DIBs are taken to have a palette; the rows of a 24-bit one follow the header
    // directly.
    const uint32_t colors = header->biBitCount == 8 ? (header->biClrUsed ? header->biClrUsed : 256) : 0;
    bits = reinterpret_cast<const uint8_t*>(header) + header->biSize + 4 * colors;
  }
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * channels);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = bits + static_cast<size_t>(image.height - 1 - y) * stride;
    uint8_t* dst = image.pixels.data() + static_cast<size_t>(y) * image.width * channels;
    if (image.gray) {
      std::memcpy(dst, src, static_cast<size_t>(image.width));
    } else {
      StoreBgr(src, image.width, dst);
    }
  }
  return image;
}

}  // namespace ombjpeg
