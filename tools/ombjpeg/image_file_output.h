// Image files written through the replacing writer: the sink that puts
// WriteDibImage's bytes into a ReplacingFile (for a caller that commits
// several files together) and the one-file writers of image_files.h.
#pragma once

#include <cstddef>
#include <string>

#include "image_files.h"
#include "replacing_file/replacing_file.h"

namespace ombjpeg {

class ReplacingFileSink : public ImageSink {
 public:
  explicit ReplacingFileSink(omb::ReplacingFile& file) : file_(file) {}
  // *error receives the file's reason ("cannot be written: disk full").
  bool Write(const void* data, size_t bytes, std::string* error) override;

 private:
  omb::ReplacingFile& file_;
};

// Writes the DIB's image into file, which the caller commits; false with
// *error set when the file could not be opened or written.
bool WriteDibImageInto(omb::ReplacingFile& file, const BITMAPINFOHEADER* header, const uint8_t* bits,
                       ImageFileKind kind, std::string* error);

}  // namespace ombjpeg
