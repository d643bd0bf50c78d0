// TThumbnailPage: the "Thumbnail options" tab (dialog 126). Edits the
// thumbnail's settings record (size, quality, sharpening, progressive mode)
// and the fitting fields and name expansion that the frame copies from and
// back to the run's settings; previews the thumbnail as it will be written,
// produced by ProduceThumbnail exactly as the final write produces it.
//
// The scaled image is kept between previews while only the quality,
// sharpening, progressive mode or cut position changed (keepResampled), so
// those changes recompress only the small thumbnail; a change of size or
// fitting always scales anew.
#pragma once

#include <cstdint>

#include "dialog/preview_page.h"
#include "dialog/thumbnail_rules.h"

namespace dialog {

constexpr int kThumbnailSuffixSize = 200;

class TThumbnailPage : public TPreviewPage {
 public:
  TThumbnailPage();

  void OnCommand(int code, int id, HWND control) override;
  void OnHScroll(int code, int position, HWND control) override;
  // Produces the thumbnail into globals->thumbResampled/thumbDib, compresses
  // it into a memory stream reconstructing into globals->thumbPreviewBits
  // and fills the statistics. Failures (TOBError) propagate.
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

 protected:
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  void OnSideEdit(int edit, int32_t imageSide, uint16_t* side);
  void OnFittingChange();
  void EnableFittingControls();
  void ResizePreviewBuffer(uint32_t bytes);
};

// Thumbnail previews made and how many of them scaled the image anew, since
// the module was loaded; for tests of the kept scaled image.
int ThumbnailPreviewCount();
int ThumbnailScalingCount();

}  // namespace dialog
