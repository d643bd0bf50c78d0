// The segments of a JPEG file up to its first scan, walked by our own code
// in both builds: the frame header decides what is refused before any
// decoder sees the file, and the APP1 and APP2 segments give the EXIF and
// the ICC profile, whichever decoder then reads the pixels.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image_readers.h"

namespace ombjpeg {
namespace detail {
namespace {

bool Refuse(std::string* error, const std::string& reason) {
  *error = reason;
  return false;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

constexpr char kExifId[] = "Exif\0";              // 6 bytes with its terminator
constexpr char kIccId[] = "ICC_PROFILE";         // 12 bytes with its terminator
constexpr size_t kExifIdBytes = 6, kIccIdBytes = 12;

bool IsFrameHeader(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The profile from its numbered chunks: every number 1..count exactly once,
// one count throughout. Otherwise no profile, with a note saying why.
void AssembleProfile(std::vector<std::pair<int, std::vector<uint8_t>>>& chunks, int count,
                     ImageMetadata* metadata) {
  if (chunks.empty()) return;
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  bool whole = count > 0 && static_cast<int>(chunks.size()) == count;
  for (size_t i = 0; whole && i < chunks.size(); ++i) whole = chunks[i].first == static_cast<int>(i) + 1;
  if (!whole) {
    metadata->notes.push_back("the ICC profile's APP2 segments are incomplete or inconsistent; it is left out");
    return;
  }
  for (const auto& chunk : chunks) metadata->icc.insert(metadata->icc.end(), chunk.second.begin(), chunk.second.end());
}

}  // namespace

bool ReadJpegHeader(std::FILE* f, JpegHeader* header, ImageMetadata* metadata, std::string* error) {
  std::rewind(f);
  const int64_t fileSize = RemainingBytes(f);
  uint8_t soi[2];
  if (std::fread(soi, 1, 2, f) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
    return Refuse(error, "malformed JPEG header (no start of image)");
  int64_t at = 2;
  bool frame = false;
  int iccCount = 0;
  std::vector<std::pair<int, std::vector<uint8_t>>> iccChunks;
  std::vector<uint8_t> payload;
  for (;;) {
    int c = std::fgetc(f);
    ++at;
    if (c != 0xFF) return Refuse(error, "malformed JPEG header (a segment does not start with a marker)");
    while (c == 0xFF) {  // fill bytes
      c = std::fgetc(f);
      ++at;
    }
    if (c == EOF) return Refuse(error, "truncated JPEG header (the file ends before its first scan)");
    const int marker = c;
    if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      char text[80];
      std::snprintf(text, sizeof text, "malformed JPEG header (marker 0xFF%02X before the first scan)", marker);
      return Refuse(error, text);
    }
    uint8_t lengthBytes[2];
    if (std::fread(lengthBytes, 1, 2, f) != 2)
      return Refuse(error, "truncated JPEG header (the file ends before its first scan)");
    const uint16_t length = Be16(lengthBytes);
    if (length < 2 || length - 2 > fileSize - at - 2)
      return Refuse(error, "truncated JPEG header (a segment of " + std::to_string(length) +
                               " bytes lies past the end of the file)");
    payload.resize(length - 2u);
    if (!payload.empty() && std::fread(payload.data(), 1, payload.size(), f) != payload.size())
      return Refuse(error, "read error");
    at += length;
    if (IsFrameHeader(marker)) {
      if (payload.size() < 6) return Refuse(error, "malformed JPEG frame header");
      header->precision = payload[0];
      header->height = Be16(payload.data() + 1);
      header->width = Be16(payload.data() + 3);
      header->components = payload[5];
      header->progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF)
        return Refuse(error, "lossless JPEG is not supported");
      frame = true;
    } else if (marker == 0xE1 && metadata && metadata->exif.empty() && payload.size() > kExifIdBytes &&
               !std::memcmp(payload.data(), kExifId, kExifIdBytes)) {
      metadata->exif.assign(payload.begin() + kExifIdBytes, payload.end());
    } else if (marker == 0xE2 && metadata && payload.size() > kIccIdBytes + 2 &&
               !std::memcmp(payload.data(), kIccId, kIccIdBytes)) {
      const int sequence = payload[kIccIdBytes], count = payload[kIccIdBytes + 1];
      if (iccCount != 0 && count != iccCount) iccCount = -1;
      else iccCount = count;
      iccChunks.emplace_back(sequence, std::vector<uint8_t>(payload.begin() + kIccIdBytes + 2, payload.end()));
    } else if (marker == 0xEE && payload.size() >= 12 && !std::memcmp(payload.data(), "Adobe", 5)) {
      header->adobeTransform = payload[11];
    } else if (marker == 0xDA) {
      break;
    }
  }
  if (!frame) return Refuse(error, "malformed JPEG header (no frame header before the first scan)");
  if (header->precision != 8)
    return Refuse(error, std::to_string(header->precision) + "-bit JPEG is not supported (only 8-bit samples)");
  if (header->components == 4)
    return Refuse(error, std::string(header->adobeTransform == 2 ? "YCCK" : "CMYK") +
                             " JPEG is not supported (only gray and colour)");
  if (header->components != 1 && header->components != 3)
    return Refuse(error, "JPEG with " + std::to_string(header->components) +
                             " components is not supported (only gray and colour)");
  if (!CheckDimensions(header->width, header->height, error)) return false;
  // Every block of the first scan costs at least one bit: the data left
  // must be able to hold one bit per 8 x 8 pixels.
  const int64_t blocks = ((header->width + 7) / 8) * int64_t{(header->height + 7) / 8};
  if ((fileSize - at) * 8 < blocks) return Refuse(error, "the file is too small to hold the image it declares");
  if (metadata) AssembleProfile(iccChunks, iccCount, metadata);
  return true;
}

}  // namespace detail
}  // namespace ombjpeg
