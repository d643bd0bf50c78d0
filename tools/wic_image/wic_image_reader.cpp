// The imaging component's decoder, frame 0, converted to 32bppBGRA: the one
// conversion that serves colour, gray and indexed sources alike.
#include "wic_image_reader.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <new>
#include <vector>

namespace omb_wic {
namespace {

// Decodes an image file's first frame and pushes it to the caller's RowSink from top to bottom.
// DecodeImageFile sets up COM on the calling thread and runs Decode, which chains factory,
// decoder, frame and converter, then calls Begin once and Rows for each band. A failed step leaves
// its HRESULT in the error text and ends the decode, which may be after some bands were delivered.
// The ComPtr holders release their interfaces when Decode returns, before COM is shut down.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Hands out the raw slot for a creating call to fill; nothing held is released first, so use it
  // on an empty holder.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

bool IsGrayFormat(const WICPixelFormatGUID& format) {
  const GUID* grays[] = {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat2bppGray,
                         &GUID_WICPixelFormat4bppGray,   &GUID_WICPixelFormat8bppGray,
                         &GUID_WICPixelFormat16bppGray};
  for (const GUID* g : grays)
    if (IsEqualGUID(format, *g)) return true;
  return false;
}

// Rows per CopyPixels call: big enough to keep the calls few, small enough
// to stay out of the way of the image itself.
constexpr uint32_t kBandRows = 64;

bool Decode(const std::string& path, RowSink& sink, std::string* error) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  // With -1 as the length the count includes the terminator: "a.png" gives 6.
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring widePath(wideLength > 0 ? wideLength : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &widePath[0], wideLength);
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    *error = "the imaging component is not available (" + Hex(hr) + ")";
    return false;
  }
  hr = factory->CreateDecoderFromFilename(widePath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  WICPixelFormatGUID format{};
  UINT width = 0, height = 0;
  // Asked of the frame, not the converter, whose output is BGRA even for a gray file.
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&format);
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
  if (FAILED(hr)) {
    *error = "the file cannot be decoded (" + Hex(hr) + ")";
    return false;
  }
  FrameInfo info;
  info.width = width;
  info.height = height;
  info.gray = IsGrayFormat(format);
  if (!sink.Begin(info, error)) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  // One buffer serves all the bands, so a sink must copy what it keeps. A height of 150 gives
  // bands of 64, 64 and 22 rows; a height of 10 allocates just 10.
  std::vector<uint8_t> band(stride * (height < kBandRows ? height : kBandRows));
  for (uint32_t top = 0; top < height; top += kBandRows) {
    const uint32_t count = height - top < kBandRows ? height - top : kBandRows;
    const WICRect rect = {0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(count)};
    hr = converter->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * count), band.data());
    if (FAILED(hr)) {
      *error = "the pixel data cannot be decoded (" + Hex(hr) + ")";
      return false;
    }
    sink.Rows(top, count, band.data(), stride);
  }
  return true;
}

}  // namespace

bool DecodeImageFile(const std::string& path, RowSink& sink, std::string* error) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  try {
    ok = Decode(path, sink, error);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory";
  }
  // Only a successful initialisation is balanced, S_FALSE included. If the thread already uses
  // another threading model the call fails, and decoding still goes ahead on the COM set up there.
  if (SUCCEEDED(initialised)) CoUninitialize();
  return ok;
}

}  // namespace omb_wic
