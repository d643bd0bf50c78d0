// Options and estimate calls of the format module, and its write run: the
// export run with the host writing the pixels straight into the DIB and the
// encoder writing into the file the host opened.
#include "format/format_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ombjplug/ombjplug.h"
#include "shell/export_run.h"
#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell/image_dib.h"

namespace format {
namespace {

// The host's file record holds the path's text from this offset.
constexpr size_t kFileSpecPathOffset = 11;
constexpr size_t kFileSpecPathBytes = 252;

host::FormatRecord& Record() {
  return *static_cast<host::FormatRecord*>(shell::globals->hostRecord);
}

int32_t ClampToInt32(int64_t value) {
  return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                      : static_cast<int32_t>(value);
}

// The host delivers blue, green, red: the order of a DIB's pixel.
BITMAPINFOHEADER* AcquireFormatImage() {
  host::FormatRecord& record = Record();
  BITMAPINFOHEADER* dib = shell::NewImageDib(record.imageMode, record.imageSize);
  const int bits = shell::BitsForMode(record.imageMode);
  if (bits == 24) {
    record.planeMap[0] = 2;
    record.planeMap[1] = 1;
    record.planeMap[2] = 0;
    record.planeBytes = 1;
  }
  record.loPlane = 0;
  record.hiPlane = static_cast<int16_t>(bits / 8 - 1);
  record.colBytes = static_cast<int16_t>(record.hiPlane - record.loPlane + 1);
  record.rowBytes = DibStride(dib->biWidth, dib->biBitCount);
  record.theRect = host::Rect{0, 0, record.imageSize.height, record.imageSize.width};
  record.data = shell::DibPixels(dib);
  shell::globals->result = record.advanceState();
  if (shell::globals->result != host::kResultOk) {
    record.data = nullptr;
    FreeDIB(dib);
    ombj::ThrowError(shell::kErrAdvanceStateFailed);
  }
  ExchangeRows(reinterpret_cast<BITMAPINFO*>(dib), nullptr);
  return dib;
}

// Nothing more is requested once data is null; the rectangles stay.
void EndFormatRequest() { Record().data = nullptr; }

int32_t HostFile() { return Record().dataFork; }

host::ProgressProc FormatProgress() { return Record().progressProc; }

}  // namespace

void OptionsStart() {
  host::FormatRecord& record = Record();
  record.data = nullptr;
  char* path = shell::globals->outputPath;
  if (!record.fileSpec) {
    path[0] = 0;
    return;
  }
  std::memcpy(path, reinterpret_cast<const unsigned char*>(record.fileSpec) + kFileSpecPathOffset,
              kFileSpecPathBytes);
  path[kFileSpecPathBytes] = 0;
}

void EstimateStart() {
  host::FormatRecord& record = Record();
  record.data = nullptr;
  // Negative fields count as 0. The products are held at a cap past which
  // both estimates are the largest 32-bit value anyway, so no record, however
  // absurd, overflows them (the largest images the module accepts already
  // pass 32 bits).
  constexpr int64_t kCap = 8 * int64_t{std::numeric_limits<int32_t>::max()} + 8;
  auto field = [](int64_t value) { return value < 0 ? int64_t{0} : value; };
  auto times = [](int64_t a, int64_t b) { return a != 0 && b > kCap / a ? kCap : a * b; };
  const int64_t rowBytes = (field(record.imageSize.width) * field(record.depth) + 7) / 8;
  const int64_t bytes =
      times(times(std::min(rowBytes, kCap), field(record.imageSize.height)), field(record.planes));
  record.minDataBytes = ClampToInt32(bytes / 8);
  record.maxDataBytes = ClampToInt32(bytes);
}

// A cancelled dialog tells the host that nothing was saved (its file holds
// no data), so the host does not keep an empty file as a saved image.
void WriteStart() {
  static const shell::RunVariant kFormat{
      AcquireFormatImage,       EndFormatRequest, nullptr,
      HostFile,                 FormatProgress,   host::kResultErrorShown,
      host::kResultUserCancelled, true};
  shell::RunExport(kFormat);
}

}  // namespace format
