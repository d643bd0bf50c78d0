// TPreviewMembers: the preview members of the globals block while the
// compression dialog runs: the image preview's encoder and memory stream,
// and the thumbnail preview's images and reconstruction buffer. The dialog
// object owns the one instance; nothing else creates, uses or frees these
// members. The image (imageDib) and its reconstruction buffer (previewBits)
// belong to the run; the previews only read and fill them.
#pragma once

#include <cstdint>

#include "dialog/host_layout.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/win_types.h"
#include "ombjplug/write_info.h"

struct TPluginGlobals;

namespace dialog {


class TPreviewMembers final : public TRegionFiller {
 public:
  // Clears the thumbnail members; creates nothing yet.
  explicit TPreviewMembers(TPluginGlobals& globals);
  // Releases every member that was made and sets it to null.
  ~TPreviewMembers();
  TPreviewMembers(const TPreviewMembers&) = delete;
  TPreviewMembers& operator=(const TPreviewMembers&) = delete;

  // The image preview's stream, which counts the bytes written and keeps
  // none (only the size is shown), and the encoder over imageDib that
  // writes into it and reconstructs into previewBits on demand. False when
  // either cannot be made (what was made is released by the destructor).
  bool CreateImageEncoder();

  // Compresses the image with settings; returns the JPEG's size. Failures
  // (TOBError, TStreamError) propagate. previewBits is made afterwards,
  // region by region, as the pane shows it (FillRegion).
  uint64_t CompressImage(TWriteInfo& settings);
  // Makes that region of previewBits from the last compression, unless
  // made already; nothing before a compression has succeeded.
  void FillRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) override;
  const BITMAPINFOHEADER* Image() const;
  void* ImageBits() const;

  // Produces the thumbnail of the image into thumbResampled / thumbDib,
  // keeping the scaled image when keepResampled allows; beforeScaling runs
  // before the image is scaled anew. Returns whether it was. Raises 1005.
  bool ProduceThumbnail(uint16_t width, uint16_t height, const TThumbnailFit& fit, bool keepResampled,
                        ThumbnailScalingNotice beforeScaling, void* context);
  // The thumbnail's reconstruction buffer of bytes, kept while the size
  // stays; raises TOBError 1005 when it cannot be made.
  void* ReserveThumbnailBits(uint32_t bytes);
  BITMAPINFOHEADER* Thumbnail() const;
  void* ThumbnailBits() const;

 private:
  void ReleaseThumbnailBits();

  TPluginGlobals& globals_;
  uint32_t thumbnailBitsSize_ = 0;
};

}  // namespace dialog
