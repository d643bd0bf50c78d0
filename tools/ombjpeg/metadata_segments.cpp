// Building the metadata segments, and the stream that puts them behind the
// encoder's SOI and 18-byte APP0 as it writes.
#include "metadata_segments.h"

#include <algorithm>

namespace ombjpeg {
namespace {

// SOI and the encoder's 18-byte JFIF APP0.
constexpr int64_t kApp0End = 20;

// The callers keep the sizes small enough for the two-byte length field; nothing here checks them.
void AppendSegment(std::vector<uint8_t>* out, uint8_t marker, const char* id, size_t idBytes,
                   const uint8_t* prefix, size_t prefixBytes, const uint8_t* data, size_t bytes) {
  // The length counts its own two bytes but not the marker: 100 bytes of EXIF with the 6-byte
  // identifier give 108, stored high byte first as 00 6C.
  const size_t length = 2 + idBytes + prefixBytes + bytes;
  const uint8_t head[4] = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out->insert(out->end(), head, head + 4);
  out->insert(out->end(), id, id + idBytes);
  out->insert(out->end(), prefix, prefix + prefixBytes);
  out->insert(out->end(), data, data + bytes);
}

}  // namespace

bool ParseKeepMetadata(const std::string& text, KeepMetadata* keep) {
  // An unknown word is refused before *keep is touched, so the caller's earlier choice survives.
  if (text != "none" && text != "icc" && text != "exif" && text != "all") return false;
  keep->icc = text == "icc" || text == "all";
  keep->exif = text == "exif" || text == "all";
  return true;
}

// EXIF goes before the profile. One that is too large costs only itself: it leaves a note and the
// other is still added. The result is empty when nothing is kept.
std::vector<uint8_t> BuildMetadataSegments(const ImageMetadata& metadata, const KeepMetadata& keep,
                                           std::vector<std::string>* notes) {
  std::vector<uint8_t> out;
  if (keep.exif && !metadata.exif.empty()) {
    if (metadata.exif.size() > kExifBytesMax) {
      notes->push_back("its EXIF of " + std::to_string(metadata.exif.size()) +
                       " bytes is larger than one APP1 segment holds; it is left out");
    } else {
      // The 6 bytes take in the literal's implicit terminator, giving the two zeros that
      // ReadJpegHeader also matches.
      AppendSegment(&out, 0xE1, "Exif\0", 6, nullptr, 0, metadata.exif.data(), metadata.exif.size());
    }
  }
  if (keep.icc && !metadata.icc.empty()) {
    // Rounded up, so a profile one byte over a full segment takes two. The count must fit the
    // single byte that carries it.
    const size_t count = (metadata.icc.size() + kIccBytesPerSegment - 1) / kIccBytesPerSegment;
    if (count > 255) {
      notes->push_back("its ICC profile of " + std::to_string(metadata.icc.size()) +
                       " bytes is larger than 255 APP2 segments hold; it is left out");
    } else {
      for (size_t i = 0; i < count; ++i) {
        const size_t at = i * kIccBytesPerSegment;
        const size_t bytes = std::min(kIccBytesPerSegment, metadata.icc.size() - at);
        // Numbers start at 1 and each segment repeats the total; AssembleProfile rejects a profile
        // numbered otherwise.
        const uint8_t numbers[2] = {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(count)};
        AppendSegment(&out, 0xE2, "ICC_PROFILE", 12, numbers, 2, metadata.icc.data() + at, bytes);
      }
    }
  }
  return out;
}

SegmentInsertingStream::SegmentInsertingStream(TOmbrelStream* target, const std::vector<uint8_t>& segments)
    : target_(target), segments_(segments) {}

// The stream owns its target from construction on.
SegmentInsertingStream::~SegmentInsertingStream() { delete target_; }

int32_t SegmentInsertingStream::Read(void* buffer, int32_t count) { return target_->Read(buffer, count); }

int32_t SegmentInsertingStream::Write(const void* buffer, int32_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  // True for the one write that reaches byte 20, however the encoder splits its output. A first
  // write of 100 bytes is cut into 20, then the segments, then the other 80.
  if (!inserted_ && position_ < kApp0End && position_ + count >= kApp0End) {
    const int32_t head = static_cast<int32_t>(kApp0End - position_);
    if (target_->Write(bytes, head) != head) return 0;
    const int32_t extra = static_cast<int32_t>(segments_.size());
    if (target_->Write(segments_.data(), extra) != extra) return head;
    inserted_ = true;
    done = head;
    position_ += head;
  }
  const int32_t written = count > done ? target_->Write(bytes + done, count - done) : 0;
  position_ += written;
  // The inserted bytes are not counted, so the encoder sees just its own count come back.
  return done + written;
}

int32_t SegmentInsertingStream::Seek(int32_t offset, unsigned origin) {
  const int32_t extra = inserted_ ? static_cast<int32_t>(segments_.size()) : 0;
  // Only a seek back to the start (the encoder's, before it writes) is
  // among the encoder's own bytes; others count the file's.
  if (origin == 0 && offset == 0) {
    if (position_ == 0) return target_->Seek(0, 0);
    inserted_ = false;  // written again from the start
  }
  const int32_t at = target_->Seek(offset, origin);
  // position_ counts the encoder's bytes, so the segments are taken off: with 1000 inserted, file
  // offset 1500 becomes 500. A failed seek leaves it unchanged.
  if (at >= 0) position_ = at >= kApp0End + extra ? at - extra : at;
  return at;
}

}  // namespace ombjpeg
