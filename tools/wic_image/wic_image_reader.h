// Decoding image files through the Windows Imaging Component, shared by the
// command-line encoder and the test host. The frame is converted to 32-bit
// blue-green-red-alpha and handed over in bands of rows, so a reader never
// holds more than a band beside its own image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace omb_wic {

struct FrameInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool gray = false;  // the file's pixels are gray levels (blue = green = red), with or without alpha
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called once before any rows; false (with *error set) stops the decode.
  virtual bool Begin(const FrameInfo& frame, std::string* error) = 0;
  // Rows top .. top + count - 1, each `stride` bytes of BGRA pixels.
  virtual void Rows(uint32_t top, uint32_t count, const uint8_t* bgra, size_t stride) = 0;
};

// Decodes the first frame of the file. False with the reason in *error.
// *icc, when given, receives the frame's ICC profile (empty without one).
bool DecodeImageFile(const std::string& path, RowSink& sink, std::string* error,
                     std::vector<uint8_t>* icc = nullptr);

}  // namespace omb_wic
