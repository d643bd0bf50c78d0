#include "dialog/preview_members.h"

#include <algorithm>
#include <cstdint>

#include "ombjplug/errors.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "shell/globals.h"
#include "shell/image_dib.h"
#include "shell/locked_memory.h"

namespace dialog {

TPreviewMembers::TPreviewMembers(TPluginGlobals& globals) : globals_(globals) {
  globals_.thumbPreviewBits = nullptr;
  globals_.thumbDib = nullptr;
  globals_.thumbResampled = nullptr;
}

TPreviewMembers::~TPreviewMembers() {
  ReleaseThumbnailImages(globals_.thumbResampled, globals_.thumbDib);
  ReleaseThumbnailBits();
  if (globals_.previewEncoder) {
    delete globals_.previewEncoder;  // and with it the stream
  } else {
    delete globals_.previewStream;
  }
  globals_.previewEncoder = nullptr;
  globals_.previewStream = nullptr;
}

bool TPreviewMembers::CreateImageEncoder() {
  try {
    globals_.previewStream = new TMemoryStream();
  } catch (...) {
    return false;
  }
  try {
    // The encoder keeps its coefficients in the reconstruction buffer, which
    // the run made large enough for them.
    globals_.previewEncoder =
        new TNim(reinterpret_cast<BITMAPINFO*>(globals_.imageDib), nullptr, globals_.previewStream,
                 globals_.previewBits, shell::PreviewBufferBytes(globals_.imageDib));
  } catch (...) {
    // The encoder takes the stream even when its construction fails.
    globals_.previewStream = nullptr;
    return false;
  }
  // The pane shows a few hundred pixels of what may be a hundred million.
  globals_.previewEncoder->DeferPreview(true);
  return true;
}

uint64_t TPreviewMembers::CompressImage(TWriteInfo& settings) {
  globals_.previewStream->Flush();
  globals_.previewEncoder->Write(settings);
  return static_cast<uint64_t>(globals_.previewStream->GetSize());
}

void TPreviewMembers::FillRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (globals_.previewEncoder) globals_.previewEncoder->FillPreviewRegion(top, left, bottom, right);
}

const BITMAPINFOHEADER* TPreviewMembers::Image() const { return globals_.imageDib; }
void* TPreviewMembers::ImageBits() const { return globals_.previewBits; }

bool TPreviewMembers::ProduceThumbnail(uint16_t width, uint16_t height, const TThumbnailFit& fit,
                                       bool keepResampled, ThumbnailScalingNotice beforeScaling,
                                       void* context) {
  return ::ProduceThumbnail(globals_.imageDib, width, height, fit, keepResampled, globals_.thumbResampled,
                            globals_.thumbDib, beforeScaling, context);
}

// Kept from one preview to the next while the thumbnail's size stays; a new
// size frees the old block before the new one is asked for.
void* TPreviewMembers::ReserveThumbnailBits(uint32_t bytes) {
  const uint32_t size = std::max<uint32_t>(bytes, 1);
  if (globals_.thumbPreviewBits && thumbnailBitsSize_ == size) return globals_.thumbPreviewBits;
  ReleaseThumbnailBits();
  globals_.thumbPreviewBits = shell::AllocateLocked(size, false);
  if (!globals_.thumbPreviewBits) throw TOBError(ombj::kErrNoMemory);
  thumbnailBitsSize_ = size;
  return globals_.thumbPreviewBits;
}

BITMAPINFOHEADER* TPreviewMembers::Thumbnail() const { return globals_.thumbDib; }
void* TPreviewMembers::ThumbnailBits() const { return globals_.thumbPreviewBits; }

void TPreviewMembers::ReleaseThumbnailBits() {
  shell::FreeLocked(globals_.thumbPreviewBits);
  globals_.thumbPreviewBits = nullptr;
  thumbnailBitsSize_ = 0;
}

}  // namespace dialog
