// The DIB record every image travels in (header, palette, bottom-up rows
// padded to 4 bytes) and the free functions that create and transform DIBs.
#pragma once

#include <cstdint>

#include "ombjplug/export.h"
#include "ombjplug/win_types.h"

struct TWriteInfo;

// Bytes of one row of a DIB: ((bitCount * width + 31) / 32) * 4.
OMBJ_API int32_t DibStride(int32_t width, int bitCount);

class OMBJ_API TOmbrelDib {
 public:
  TOmbrelDib();
  // Wraps a caller's DIB without copying it; null bmi throws TOBError 1005.
  // The palette has biClrUsed entries (0: 2^bits) at 8 bits or fewer and
  // none deeper. A header that does not say where its parts are (compressed
  // rows, a palette longer than 2^bits, an unknown header size or depth)
  // throws TOBError 1002 and is left as it was. Otherwise rewrites
  // biSizeImage, biClrUsed and biClrImportant of the header.
  // bits null: a packed DIB, rows after header and palette.
  TOmbrelDib(BITMAPINFO* bmi, void* bits);
  // A new packed DIB holding columns left..right-1 and image rows
  // top..bottom-1 (counted from the top) of source.
  TOmbrelDib(TOmbrelDib* source, int left, int top, int right, int bottom);
  virtual ~TOmbrelDib();
  virtual bool Write(TWriteInfo& info);
  virtual bool Read();

  int32_t GetImageWidth() const { return header->biWidth; }
  int32_t GetImageHeight() const { return header->biHeight; }
  int GetNumBits() const { return header->biBitCount; }
  int GetNumClrs() const { return numColors; }
  int32_t GetXResolution() const { return header->biXPelsPerMeter; }
  int32_t GetYResolution() const { return header->biYPelsPerMeter; }
  int32_t DibWidth() const { return DibStride(header->biWidth, header->biBitCount); }
  int32_t GetRawImageSize() const { return DibWidth() * header->biHeight; }
  int32_t GetSize() const {
    return static_cast<int32_t>(header->biSizeImage + 4u * numColors + header->biSize);
  }
  BITMAPINFO* GetBmi() const { return reinterpret_cast<BITMAPINFO*>(header); }
  BITMAPINFOHEADER* GetBmiInfoHeader() const { return header; }
  RGBQUAD* GetBmiColors() const {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<unsigned char*>(header) + 40);
  }
  uint16_t* GetBmiIndices() const {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(header) + 40);
  }
  unsigned char* GetBmiBits() const { return pixels; }
  operator BITMAPINFO*() const { return GetBmi(); }
  operator BITMAPINFOHEADER*() const { return header; }
  operator RGBQUAD*() const { return GetBmiColors(); }
  // The global memory handle of the block that holds the pixels.
  operator void*() const;
  bool operator==(const TOmbrelDib& other) const { return header == other.header; }

  TOmbrelDib(const TOmbrelDib&) = delete;
  TOmbrelDib& operator=(const TOmbrelDib&) = delete;

 protected:
  BITMAPINFOHEADER* header;
  unsigned char* pixels;
  uint16_t numColors;
  bool borrowed;
};

// A packed DIB in a new locked moveable block, with a gray-ramp palette of
// `colors` entries. A request for 16 or 32 bits stores 24 in the header but
// sizes the block for the requested depth. TOBError 1005 when it cannot be
// allocated. The caller frees it with FreeDIB (or unlocks and frees its handle).
OMBJ_API BITMAPINFOHEADER* CreateDIB(int width, int height, uint16_t bitCount, uint16_t colors,
                                     int xPelsPerMeter, int yPelsPerMeter);
// Unlocks and frees a packed DIB allocated by this library (CreateDIB,
// Resample, CropDib, the sub-rectangle constructor's block). Null is ignored.
OMBJ_API void FreeDIB(BITMAPINFOHEADER* dib);
// True when the palette of an indexed DIB has red = green = blue in each of
// its biClrUsed entries (0: 2^bits); false for deeper DIBs and for headers
// the wrapper refuses.
OMBJ_API bool IsGrayScale(BITMAPINFOHEADER* header);
// Turns the image upside down in place. bits null: rows follow the header
// and its palette. TOBError 1002 for a header the wrapper refuses.
OMBJ_API void ExchangeRows(BITMAPINFO* bmi, void* bits);
// Swaps blue and red of every pixel of a 24-bit DIB; other depths unchanged.
// bits null: rows follow the header. TOBError 1002 as ExchangeRows.
OMBJ_API void RevertColors(BITMAPINFO* bmi, void* bits);
