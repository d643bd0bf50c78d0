// Image files written through the replacing writer.
#include "image_file_output.h"

#include <vector>

namespace ombjpeg {

// Connects WriteDibImage to a ReplacingFile: the sink passes bytes on and fetches the file's error
// text when a write fails. WriteImageFile packs an Image into a DIB, WriteDibImageFile opens the
// file and commits it, and WriteDibImageInto does the writing in between without committing.
bool ReplacingFileSink::Write(const void* data, size_t bytes, std::string* error) {
  if (file_.Write(data, bytes)) return true;
  *error = file_.Error();
  return false;
}

bool WriteDibImageInto(omb::ReplacingFile& file, const BITMAPINFOHEADER* header, const uint8_t* bits,
                       ImageFileKind kind, std::string* error) {
  if (!file.IsOpen()) {
    *error = file.Error();
    return false;
  }
  ReplacingFileSink sink(file);
  return WriteDibImage(sink, header, bits, kind, error);
}

bool WriteDibImageFile(const std::string& path, const BITMAPINFOHEADER* header, const uint8_t* bits,
                       ImageFileKind kind, std::string* error) {
  omb::ReplacingFile file(path);
  if (!WriteDibImageInto(file, header, bits, kind, error)) return false;
  // Reached only after the whole image was written; a commit can still fail with its own reason.
  if (file.Commit()) return true;
  *error = file.Error();
  return false;
}

bool WriteImageFile(const std::string& path, const Image& image, ImageFileKind kind, std::string* error) {
  const std::vector<uint8_t> dib = MakePackedDib(image);
  // Null bits: the rows follow the header and palette within dib.
  return WriteDibImageFile(path, reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), nullptr, kind, error);
}

}  // namespace ombjpeg
