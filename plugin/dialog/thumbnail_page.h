// TThumbnailPage: the "Thumbnail options" tab (dialog 126). Edits the
// thumbnail's settings record (size, quality, sharpening, progressive mode)
// and the fitting fields and name expansion that the dialog object copies
// from and back to the run's settings record; previews the thumbnail as it will be written,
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

class TConfigParam;

namespace dialog {

constexpr int kThumbnailSuffixSize = 200;

class TThumbnailPage : public TPreviewPage {
 public:
  using TPreviewPage::TPreviewPage;

  void OnCommand(int code, int id, HWND control) override;
  void OnHScroll(int code, int position, HWND control) override;
  // Produces the thumbnail into the dialog's thumbnail members, compresses
  // it into a memory stream reconstructing into the thumbnail's buffer and
  // fills the statistics. Failures (TOBError) propagate.
  void Compress() override;
  // Draws the thumbnail's reconstruction (nothing while there is none)
  // into the pane.
  void Paint() override;

  // The thumbnail fields of the run's settings record that the page edits:
  // taken before the dialog, given back after OK.
  void TakeOptions(const TConfigParam& config);
  void GiveOptions(TConfigParam& config) const;

 private:
  void InitPage() override;
  // The page's own update region is validated, and the pane drawn again
  // with it.
  bool OnPaint() override;
  void OnSideEdit(int edit, int32_t imageSide, uint16_t* side);
  void OnFittingChange();
  void EnableFittingControls();
  int32_t ImageWidth() const;
  int32_t ImageHeight() const;

  int32_t smartCutPosition = 0;  // 0 .. 100
  bool fitThumbnail = false;
  bool smartCut = false;
  char thumbnailSuffix[kThumbnailSuffixSize] = {};  // zero-terminated
  // The scaled image of the last preview may be reused by the next one.
  bool keepResampled = false;
};

// Thumbnail previews made and how many of them scaled the image anew, since
// the module was loaded; for tests of the kept scaled image.
int ThumbnailPreviewCount();
int ThumbnailScalingCount();

}  // namespace dialog
