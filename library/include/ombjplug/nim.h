// TNim, the JPEG encoder: constructed over a DIB and an output, it writes
// the whole image as one JFIF file per Write and, given a preview buffer,
// decodes its own coefficients into it.
#pragma once

#include <cstdint>

#include "ombjplug/dib.h"
#include "ombjplug/export.h"
#include "ombjplug/streams.h"
#include "ombjplug/write_info.h"

class OMBJ_API TNim : public TOmbrelDib, public TImageIO {
 public:
  // Writes into a file handle the caller opened; the handle stays open.
  TNim(BITMAPINFO* bmi, void* bits, void* fileHandle, void* previewBits);
  // Writes into stream and deletes it on destruction.
  TNim(BITMAPINFO* bmi, void* bits, TOmbrelStream* stream, void* previewBits);
  ~TNim() override;

  // Encodes the image from offset 0 of the output; failures are exceptions.
  bool Write(TWriteInfo& info) override;

 private:
  void Init(BITMAPINFOHEADER* bmih);
  bool IsGrayScale() const;  // 8-bit with the identity gray ramp

  unsigned char* image_data = nullptr;
  unsigned char* preview_bits = nullptr;
  int32_t image_width = 0;
  int32_t image_height = 0;
  bool progressive_mode = false;
};
