// The input's ICC profile and EXIF in the JPEG file: APP1 "Exif" and APP2
// "ICC_PROFILE" segments, inserted while the encoder writes, right after
// its JFIF APP0, so that everything the encoder wrote stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"
#include "ombjplug/streams.h"

namespace ombjpeg {

// What of the input's metadata goes into the output (--keep, --strip).
struct KeepMetadata {
  bool icc = true;
  bool exif = true;
};

// "none", "icc", "exif" or "all"; false for anything else.
bool ParseKeepMetadata(const std::string& text, KeepMetadata* keep);

// The most profile bytes one APP2 segment holds: a 16-bit length less its
// own two bytes, the 12-byte identifier and the sequence number and count.
constexpr size_t kIccBytesPerSegment = 65535 - 2 - 12 - 2;
// The most EXIF bytes one APP1 segment holds after "Exif\0\0".
constexpr size_t kExifBytesMax = 65535 - 2 - 6;

// The segments, markers included: APP1 with the EXIF, then the profile's
// APP2 segments numbered from 1 with their count, as ICC.1's embedding in
// JPEG numbers them. What cannot be stored (EXIF over one segment, a profile
// over 255 segments) is left out with a line in *notes.
std::vector<uint8_t> BuildMetadataSegments(const ImageMetadata& metadata, const KeepMetadata& keep,
                                           std::vector<std::string>* notes);

// The encoder's stream with the segments inserted after its first 20
// bytes (SOI and the JFIF APP0), so the encoder itself writes nothing
// else differently. Owns the stream it wraps. Positions are the file's.
class SegmentInsertingStream : public TOmbrelStream {
 public:
  SegmentInsertingStream(TOmbrelStream* target, const std::vector<uint8_t>& segments);
  ~SegmentInsertingStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, unsigned origin) override;

 private:
  TOmbrelStream* target_;
  const std::vector<uint8_t>& segments_;
  int64_t position_ = 0;  // in the encoder's bytes, segments not counted
  bool inserted_ = false;
};

}  // namespace ombjpeg
