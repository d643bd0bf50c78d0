// Grabbing, cutting and saving window pictures.
#include "window_picture.h"

#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace robot {
namespace {

// Copies a window's pixels off the screen into a Picture, waits for the content to stop changing,
// cuts parts out of it and writes it as BMP or PNG. GrabSettledWindow repeats GrabWindow and
// judges the results with CutOut and CountColours; the two writers take a finished Picture and
// know nothing of windows. Picture rows are tightly packed while GDI and BMP rows are padded to
// four bytes, so GrabWindow and WriteBmp copy row by row with a separate stride. The small COM
// helpers serve WritePng alone.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Hands out the raw slot as an out parameter without releasing what it already holds, so each
  // pointer is to be filled only once.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// COM for the calling thread for as long as the object lives.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  // Only a successful CoInitializeEx may be balanced. That includes S_FALSE, for a thread already
  // initialised, but not the failure for a thread that is in another apartment mode.
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT result_;
};

// Converts in two passes: the first asks for the length, which counts the terminator because the
// input length is -1, and the last resize drops it. "abc" gives 4, then 3 characters. A failed
// conversion gives an empty string.
std::wstring Widen(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

}  // namespace

// Rounds the row up to a multiple of four bytes: width 5 needs 15 bytes and gets 16, width 4 needs
// 12 and stays at 12.
size_t BitmapRowBytes(int width) { return ((static_cast<size_t>(width) * 3 + 3) / 4) * 4; }

BITMAPINFO TopDownBitmapInfo(int width, int height, int bitCount) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height is how GDI is told that the first row in memory is the top one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Copies through a DIB section, whose memory can be read directly once the blit is done. *picture
// is changed only after a successful copy, and every GDI object made here is released on both
// outcomes.
bool GrabWindow(HWND window, Picture* picture) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return false;
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC windowDc = GetWindowDC(window);
  if (!windowDc) return false;
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info = TopDownBitmapInfo(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr && memoryDc != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memoryDc, bitmap);
    ok = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != FALSE;
    // GDI may batch drawing calls, so the blit has to be completed before the bitmap's memory is
    // read.
    GdiFlush();
    if (ok) {
      picture->width = width;
      picture->height = height;
      picture->bgr.resize(static_cast<size_t>(width) * height * 3);
      const size_t stride = BitmapRowBytes(width);
      const auto* rows = static_cast<const uint8_t*>(bits);
      for (int y = 0; y < height; ++y) {
        std::copy(rows + stride * y, rows + stride * y + static_cast<size_t>(width) * 3,
                  picture->bgr.begin() + static_cast<size_t>(y) * width * 3);
      }
    }
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memoryDc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memoryDc) DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  return ok;
}

// Compares each successful grab with the one before it. The first is compared with an empty
// Picture, whose width of 0 never matches, so success takes at least two grabs. The deadline is
// tested after grabbing, so even a timeout of 0 makes one attempt.
bool GrabSettledWindow(HWND window, DWORD timeoutMs, Picture* picture, DWORD settleMs,
                       const std::atomic<bool>* stop, const RECT* watched) {
  auto agree = [watched](const Picture& a, const Picture& b) {
    return watched ? a.width == b.width && a.height == b.height && CutOut(a, *watched) == CutOut(b, *watched)
                   : a == b;
  };
  Picture previous;
  const DWORD start = GetTickCount();
  bool grabbed = false;
  for (;;) {
    Picture current;
    if (GrabWindow(window, &current)) {
      grabbed = true;
      // A window of one colour has not been painted yet.
      if (agree(current, previous) && CountColours(current) > 1) {
        *picture = std::move(current);
        return true;
      }
      // A failed grab leaves previous alone, so the next picture is compared with the last one
      // that succeeded.
      previous = std::move(current);
    }
    // The unsigned difference stays right when the tick count wraps around to zero.
    if (GetTickCount() - start >= timeoutMs || (stop && *stop)) break;
    Sleep(settleMs);
  }
  if (grabbed) *picture = std::move(previous);
  return false;
}

// Clips each edge to the picture, then copies the rows. For a 100 x 50 picture, the rectangle
// (-10, 40, 30, 60) becomes (0, 40, 30, 50), a part of 30 x 10. Without overlap the result is an
// empty Picture.
Picture CutOut(const Picture& picture, const RECT& rect) {
  const int left = std::max(0, static_cast<int>(rect.left));
  const int top = std::max(0, static_cast<int>(rect.top));
  const int right = std::min(picture.width, static_cast<int>(rect.right));
  const int bottom = std::min(picture.height, static_cast<int>(rect.bottom));
  Picture part;
  if (right <= left || bottom <= top) return part;
  part.width = right - left;
  part.height = bottom - top;
  part.bgr.resize(static_cast<size_t>(part.width) * part.height * 3);
  for (int y = 0; y < part.height; ++y) {
    const uint8_t* from = picture.Pixel(left, top + y);
    std::copy(from, from + static_cast<size_t>(part.width) * 3,
              part.bgr.begin() + static_cast<size_t>(y) * part.width * 3);
  }
  return part;
}

int CountColours(const Picture& picture) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < picture.bgr.size(); i += 3) {
    // Packs the three bytes into one number so that equal pixels collapse into one set entry.
    colours.insert(picture.bgr[i] | (picture.bgr[i + 1] << 8) | (picture.bgr[i + 2] << 16));
  }
  return static_cast<int>(colours.size());
}

bool WriteBmp(const std::string& path, const Picture& picture) {
  const size_t stride = BitmapRowBytes(picture.width);
  std::vector<uint8_t> rows(stride * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {  // bottom-up in the file
    // For height 3, file row 0 takes picture row 2. The positive biHeight below declares this
    // order, so the two must change together.
    const uint8_t* from = picture.Pixel(0, picture.height - 1 - y);
    std::copy(from, from + static_cast<size_t>(picture.width) * 3, rows.begin() + stride * y);
  }
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = picture.width;
  info.biHeight = picture.height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = static_cast<DWORD>(rows.size());
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly. A 5 x 2 picture has 2 rows of 16 bytes, so
  // biSizeImage is 32 and bfSize is bfOffBits + 32.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info, sizeof info, 1, f) == 1 &&
            std::fwrite(rows.data(), 1, rows.size(), f) == rows.size();
  // fclose stands first so that the file is closed even after a failed write; its own result
  // counts because buffered data may be written only then.
  return std::fclose(f) == 0 && ok;
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0) {
    *error = "nothing to save";
    return false;
  }
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released while COM is still initialised.
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  const std::wstring widePath = Widen(path);
  // From here on hr carries the first failure: each later step runs only if all before it
  // succeeded, and the code reported at the end is that of the failing step.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE);
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.p, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, &options);
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.p);
  if (SUCCEEDED(hr)) hr = frame->SetSize(picture.width, picture.height);
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  // SetPixelFormat may put a different format it supports into the variable. The buffer holds
  // 24-bit BGR, so another layout can't be accepted.
  if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    std::vector<uint8_t> pixels(picture.bgr);  // WritePixels takes a non-const buffer
    // The stride is width * 3 without padding, as Picture stores its rows, not BitmapRowBytes.
    hr = frame->WritePixels(picture.height, picture.width * 3, static_cast<UINT>(pixels.size()),
                            pixels.data());
  }
  // The frame has to be committed before the encoder that contains it.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) {
    char text[64];
    std::snprintf(text, sizeof text, "the imaging component failed (0x%08lX)", static_cast<unsigned long>(hr));
    *error = text;
    return false;
  }
  return true;
}

}  // namespace robot
