// TThumbnailPage: the "Thumbnail options" tab (dialog 126). This is the
// page that the thumbnail work fills in: for now it carries the page's
// fields and the shared quality controls of TPreviewPage, and neither
// produces nor paints a thumbnail, so that the frame runs end to end.
#pragma once

#include <cstdint>

#include "dialog/preview_page.h"

namespace dialog {

constexpr int kThumbnailSuffixSize = 200;

class TThumbnailPage : public TPreviewPage {
 public:
  TThumbnailPage();

  // Makes no thumbnail yet.
  void Compress() override;
  void OnInit() override;
  // Draws globals->thumbPreviewBits as described by globals->thumbDib
  // (nothing while there is no thumbnail) into the pane. It begins and ends
  // painting of the pane only: a WM_PAINT of the page itself must still be
  // left to the default handling, or the page's update region is never
  // validated.
  void Paint() override;

  // Copied from and back to the run's settings record by the frame.
  int32_t smartCutPosition;  // 0 .. 100
  bool fitThumbnail;
  bool smartCut;
  bool keepResampled;
  char thumbnailSuffix[kThumbnailSuffixSize];  // zero-terminated
};

}  // namespace dialog
