// The imaging component's decoder, frame 0, converted to 32bppBGRA: the one
// conversion that serves colour, gray and indexed sources alike. Whether the
// image is gray comes from the decoder's pixel format and the file's header.
#include "wic_image_reader.h"

#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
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

// Words for the codes a decoder gives for the files people have; the
// system's text for the rest (the system has none for most imaging codes),
// and the code itself in either case.
std::string Reason(HRESULT hr) {
  const char* words = nullptr;
  switch (hr) {
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_COMPONENTNOTFOUND: words = "no decoder of the imaging component reads this kind of file"; break;
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
      words = "the imaging component does not decode this file's pixel format";
      break;
    case WINCODEC_ERR_BADHEADER: words = "the file's header is damaged"; break;
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA: words = "the file's image data is damaged"; break;
    case WINCODEC_ERR_FRAMEMISSING: words = "the file holds no image"; break;
    case WINCODEC_ERR_STREAMREAD: words = "the file could not be read to its end"; break;
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE: words = "the image is too large"; break;
    case WINCODEC_ERR_UNSUPPORTEDVERSION: words = "the file's format version is not supported"; break;
    case E_OUTOFMEMORY: words = "not enough memory"; break;
    case E_FAIL: words = "the decoder failed without giving a reason"; break;
    default: break;
  }
  std::string text;
  if (words) {
    text = words;
  } else {
    char buffer[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(hr), 0, buffer, sizeof buffer, nullptr);
    text.assign(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
    if (text.empty()) text = "error";
  }
  return text + " (" + Hex(hr) + ")";
}

uint16_t Read16(const uint8_t* p, bool big) { return big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); }
uint32_t Read32(const uint8_t* p, bool big) {
  return big ? (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
             : p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// Whether the file's own header says gray, with or without alpha: PNG colour
// types 0 and 4, TIFF photometric interpretations 0 and 1. The decoders
// report gray with alpha as colour, which libpng and libtiff do not.
bool HeaderSaysGray(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[26] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  bool gray = false;
  if (got == sizeof head && !std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) && !std::memcmp(head + 12, "IHDR", 4)) {
    gray = head[25] == 0 || head[25] == 4;
  } else if (got >= 8 && (!std::memcmp(head, "II*\0", 4) || !std::memcmp(head, "MM\0*", 4))) {
    const bool big = head[0] == 'M';
    uint8_t count[2], entry[12];
    if (std::fseek(f, static_cast<long>(Read32(head + 4, big)), SEEK_SET) == 0 && std::fread(count, 1, 2, f) == 2) {
      for (uint16_t i = Read16(count, big); i > 0 && std::fread(entry, 1, 12, f) == 12; --i) {
        if (Read16(entry, big) == 262 && Read16(entry + 2, big) == 3 && Read32(entry + 4, big) == 1) {
          gray = Read16(entry + 8, big) <= 1;  // white or black is zero
          break;
        }
      }
    }
  }
  std::fclose(f);
  return gray;
}

bool IsGrayFormat(const WICPixelFormatGUID& format) {
  const GUID* grays[] = {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat2bppGray,
                         &GUID_WICPixelFormat4bppGray,   &GUID_WICPixelFormat8bppGray,
                         &GUID_WICPixelFormat16bppGray};
  for (const GUID* g : grays)
    if (IsEqualGUID(format, *g)) return true;
  return false;
}

// The first ICC profile among the frame's colour contexts. A decoder
// without colour contexts, or a file without a profile, gives none.
void ReadProfile(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, std::vector<uint8_t>* icc) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return;
  std::vector<IWICColorContext*> contexts(count, nullptr);
  for (UINT i = 0; i < count; ++i)
    if (FAILED(factory->CreateColorContext(&contexts[i]))) contexts[i] = nullptr;
  UINT got = 0;
  bool all = true;
  for (IWICColorContext* c : contexts) all = all && c;
  if (all && SUCCEEDED(frame->GetColorContexts(count, contexts.data(), &got))) {
    for (UINT i = 0; i < got && icc->empty(); ++i) {
      WICColorContextType type{};
      UINT bytes = 0;
      if (SUCCEEDED(contexts[i]->GetType(&type)) && type == WICColorContextProfile &&
          SUCCEEDED(contexts[i]->GetProfileBytes(0, nullptr, &bytes)) && bytes > 0) {
        icc->resize(bytes);
        if (FAILED(contexts[i]->GetProfileBytes(bytes, icc->data(), &bytes))) icc->clear();
      }
    }
  }
  for (IWICColorContext* c : contexts)
    if (c) c->Release();
}

// Rows per CopyPixels call: big enough to keep the calls few, small enough
// to stay out of the way of the image itself.
constexpr uint32_t kBandRows = 64;

bool Decode(const std::string& path, RowSink& sink, std::string* error, std::vector<uint8_t>* icc) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring widePath(wideLength > 0 ? wideLength : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &widePath[0], wideLength);
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    *error = "the imaging component is not available: " + Reason(hr);
    return false;
  }
  hr = factory->CreateDecoderFromFilename(widePath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  WICPixelFormatGUID format{};
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&format);
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = converter->GetSize(&width, &height);
  if (FAILED(hr)) {
    *error = "the file cannot be decoded: " + Reason(hr);
    return false;
  }
  if (icc) ReadProfile(factory.p, frame.p, icc);
  FrameInfo info;
  info.width = width;
  info.height = height;
  info.gray = IsGrayFormat(format) || HeaderSaysGray(path);
  if (!sink.Begin(info, error)) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> band(stride * (height < kBandRows ? height : kBandRows));
  for (uint32_t top = 0; top < height; top += kBandRows) {
    const uint32_t count = height - top < kBandRows ? height - top : kBandRows;
    const WICRect rect = {0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(count)};
    hr = converter->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(stride * count), band.data());
    if (FAILED(hr)) {
      *error = "the pixel data cannot be decoded: " + Reason(hr);
      return false;
    }
    sink.Rows(top, count, band.data(), stride);
  }
  return true;
}

}  // namespace

bool DecodeImageFile(const std::string& path, RowSink& sink, std::string* error, std::vector<uint8_t>* icc) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool ok = false;
  try {
    ok = Decode(path, sink, error, icc);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory";
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return ok;
}

}  // namespace omb_wic
