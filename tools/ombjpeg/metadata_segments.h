// The input's ICC profile and EXIF in the JPEG file: APP1 "Exif" and APP2
// "ICC_PROFILE" segments, inserted right after the encoder's JFIF APP0 so
// that everything the encoder wrote stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"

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
// APP2 segments numbered from 1 with their count, as the ICC specification
// numbers them. What cannot be stored (EXIF over one segment, a profile
// over 255 segments) is left out with a line in *notes.
std::vector<uint8_t> BuildMetadataSegments(const ImageMetadata& metadata, const KeepMetadata& keep,
                                           std::vector<std::string>* notes);

// Rewrites the JPEG file at `path` with the segments after its APP0, which
// must directly follow SOI. Nothing to insert leaves the file untouched.
// False with *error set when the file cannot be read or written.
bool InsertSegmentsAfterApp0(const std::string& path, const std::vector<uint8_t>& segments, std::string* error);

}  // namespace ombjpeg
