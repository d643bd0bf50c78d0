// Building the metadata segments and splicing them into a written file. The
// encoder writes SOI and an 18-byte APP0 first; the rest of its file is
// copied behind the new segments unchanged.
#include "metadata_segments.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ombjpeg {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void AppendSegment(std::vector<uint8_t>* out, uint8_t marker, const char* id, size_t idBytes,
                   const uint8_t* prefix, size_t prefixBytes, const uint8_t* data, size_t bytes) {
  const size_t length = 2 + idBytes + prefixBytes + bytes;
  const uint8_t head[4] = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out->insert(out->end(), head, head + 4);
  out->insert(out->end(), id, id + idBytes);
  out->insert(out->end(), prefix, prefix + prefixBytes);
  out->insert(out->end(), data, data + bytes);
}

bool Fail(std::string* error, const char* what) {
  *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool ParseKeepMetadata(const std::string& text, KeepMetadata* keep) {
  if (text != "none" && text != "icc" && text != "exif" && text != "all") return false;
  keep->icc = text == "icc" || text == "all";
  keep->exif = text == "exif" || text == "all";
  return true;
}

std::vector<uint8_t> BuildMetadataSegments(const ImageMetadata& metadata, const KeepMetadata& keep,
                                           std::vector<std::string>* notes) {
  std::vector<uint8_t> out;
  if (keep.exif && !metadata.exif.empty()) {
    if (metadata.exif.size() > kExifBytesMax) {
      notes->push_back("its EXIF of " + std::to_string(metadata.exif.size()) +
                       " bytes is larger than one APP1 segment holds; it is left out");
    } else {
      AppendSegment(&out, 0xE1, "Exif\0", 6, nullptr, 0, metadata.exif.data(), metadata.exif.size());
    }
  }
  if (keep.icc && !metadata.icc.empty()) {
    const size_t count = (metadata.icc.size() + kIccBytesPerSegment - 1) / kIccBytesPerSegment;
    if (count > 255) {
      notes->push_back("its ICC profile of " + std::to_string(metadata.icc.size()) +
                       " bytes is larger than 255 APP2 segments hold; it is left out");
    } else {
      for (size_t i = 0; i < count; ++i) {
        const size_t at = i * kIccBytesPerSegment;
        const size_t bytes = std::min(kIccBytesPerSegment, metadata.icc.size() - at);
        const uint8_t numbers[2] = {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(count)};
        AppendSegment(&out, 0xE2, "ICC_PROFILE", 12, numbers, 2, metadata.icc.data() + at, bytes);
      }
    }
  }
  return out;
}

bool InsertSegmentsAfterApp0(const std::string& path, const std::vector<uint8_t>& segments, std::string* error) {
  if (segments.empty()) return true;
  std::vector<uint8_t> tail;
  uint8_t head[20];
  {
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) return Fail(error, "the file cannot be read back");
    if (std::fread(head, 1, sizeof head, in.get()) != sizeof head || head[0] != 0xFF || head[1] != 0xD8 ||
        head[2] != 0xFF || head[3] != 0xE0 || head[4] != 0 || head[5] != 16) {
      *error = "the encoder's file does not start with SOI and a JFIF APP0";
      return false;
    }
    uint8_t block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in.get())) > 0;)
      tail.insert(tail.end(), block, block + got);
    if (std::ferror(in.get())) return Fail(error, "the file cannot be read back");
  }
  File out(std::fopen(path.c_str(), "r+b"));
  if (!out) return Fail(error, "the file cannot be rewritten");
  if (std::fseek(out.get(), sizeof head, SEEK_SET) != 0 ||
      std::fwrite(segments.data(), 1, segments.size(), out.get()) != segments.size() ||
      std::fwrite(tail.data(), 1, tail.size(), out.get()) != tail.size() || std::fflush(out.get()) != 0)
    return Fail(error, "the file cannot be rewritten");
  return true;
}

}  // namespace ombjpeg
