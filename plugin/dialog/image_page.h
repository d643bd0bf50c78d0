// TImagePage: the "Image options" tab (dialog 115). Shows the whole image
// as it will look after compression and its statistics, and edits the
// image's settings record; with locked sliders its quality edits are
// passed on to the thumbnail page.
#pragma once

#include "dialog/preview_page.h"

namespace dialog {

class TImagePage : public TPreviewPage {
 public:
  void OnCommand(int code, int id, HWND control) override;
  // Compresses the whole image with the dialog's encoder into its memory
  // stream; the reconstruction lands in globals->previewBits. Failures
  // (TOBError) propagate.
  void Compress() override;
  void OnInit() override;
  void Paint() override;

  // "Create thumbnail" set and ticked, as the question on the thumbnail
  // tab does it.
  void TickCreateThumbnail();

 protected:
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  void MirrorLockedQuality(int code, int id);
};

}  // namespace dialog
