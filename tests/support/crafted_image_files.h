// Small PNG and TIFF files built byte by byte, for the shapes no encoder
// writes: chunks that declare more than the file holds, wrong CRCs, huge
// declared images over a few bytes of data, strips outside the file, and
// sample layouts (gray with alpha, associated alpha) in both builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace omb_test {

inline uint32_t PngCrc(const uint8_t* bytes, size_t count, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

inline void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// One chunk with its real length and CRC, unless told otherwise.
inline std::vector<uint8_t> PngChunk(const char* type, const std::vector<uint8_t>& data, bool badCrc = false) {
  std::vector<uint8_t> chunk;
  PutBe32(&chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uint32_t crc = PngCrc(chunk.data() + 4, chunk.size() - 4) ^ 0xFFFFFFFFu;
  PutBe32(&chunk, badCrc ? crc ^ 1 : crc);
  return chunk;
}

inline std::vector<uint8_t> PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

inline std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                                      bool badCrc = false) {
  std::vector<uint8_t> data;
  PutBe32(&data, width);
  PutBe32(&data, height);
  data.insert(data.end(), {depth, colorType, 0, 0, 0});
  return PngChunk("IHDR", data, badCrc);
}

// A stored (uncompressed) zlib stream of the bytes, at most 65535 of them.
inline std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  std::vector<uint8_t> out;
  out.reserve(n + 11);
  for (const uint32_t v : {0x78u, 0x01u, 0x01u, n & 0xFF, (n >> 8) & 0xFF, ~n & 0xFF, (~n >> 8) & 0xFF})
    out.push_back(static_cast<uint8_t>(v));
  for (const uint8_t v : bytes) out.push_back(v);
  uint32_t a = 1, b = 0;
  for (uint8_t v : bytes) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(&out, (b << 16) | a);
  return out;
}

// A whole PNG of 8-bit RGB rows (filter byte 0 added), one IDAT.
inline std::vector<uint8_t> PngRgb8(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                                    bool badHeaderCrc = false, bool badDataCrc = false) {
  std::vector<uint8_t> filtered;
  for (uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    filtered.insert(filtered.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
  }
  std::vector<uint8_t> file = PngSignature();
  for (const std::vector<uint8_t>& chunk : {PngHeader(width, height, 8, 2, badHeaderCrc),
                                            PngChunk("IDAT", StoredZlib(filtered), badDataCrc), PngChunk("IEND", {})})
    file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

struct TinyTiff {
  uint32_t width = 1, height = 1;
  uint16_t bitsPerSample = 8, samplesPerPixel = 1, photometric = 1, compression = 1;
  uint16_t extraSample = 0;      // ExtraSamples value when samplesPerPixel holds one: 1 associated, 2 not
  std::vector<uint8_t> strip;    // the one strip's bytes, little-endian samples
  uint32_t stripOffset = 0;      // 0: right after the directory
  uint32_t directoryOffset = 8;  // 0: the header points to no directory
};

// A little-endian TIFF of one strip: header, directory, BitsPerSample
// values, then the strip.
inline std::vector<uint8_t> TiffFile(const TinyTiff& t) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const bool extra = t.samplesPerPixel == 2 || t.samplesPerPixel == 4;
  const uint16_t entries = extra ? 10 : 9;
  const uint32_t bitsAt = 8 + 2 + 12u * entries + 4;
  const bool bitsInline = t.samplesPerPixel <= 2;
  const uint32_t stripAt = t.stripOffset ? t.stripOffset : bitsAt + (bitsInline ? 0 : 2u * t.samplesPerPixel);
  std::vector<Entry> list = {
      {256, 4, 1, t.width},
      {257, 4, 1, t.height},
      {258, 3, t.samplesPerPixel,
       bitsInline ? t.bitsPerSample | (t.samplesPerPixel == 2 ? uint32_t{t.bitsPerSample} << 16 : 0) : bitsAt},
      {259, 3, 1, t.compression},
      {262, 3, 1, t.photometric},
      {273, 4, 1, stripAt},
      {277, 3, 1, t.samplesPerPixel},
      {278, 4, 1, t.height},
      {279, 4, 1, static_cast<uint32_t>(t.strip.size())},
  };
  if (extra) list.push_back({338, 3, 1, t.extraSample});
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  auto put16 = [&out](uint32_t v) { out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put32(t.directoryOffset);
  put16(entries);
  for (const Entry& e : list) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put32(e.value);  // SHORT values sit in the low half, as little-endian requires
  }
  put32(0);
  if (!bitsInline)
    for (int i = 0; i < t.samplesPerPixel; ++i) put16(t.bitsPerSample);
  out.insert(out.end(), t.strip.begin(), t.strip.end());
  return out;
}

// Little-endian 16-bit samples.
inline std::vector<uint8_t> Words(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return out;
}

}  // namespace omb_test
