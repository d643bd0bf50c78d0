// TImagePage: the "Image options" tab (dialog 115). Shows the whole image
// as it will look after compression and its statistics, and edits the
// image's settings record; with locked sliders its quality edits are
// passed on to the thumbnail page.
#pragma once

#include "dialog/preview_page.h"

namespace dialog {

class TImagePage : public TPreviewPage {
 public:
  using TPreviewPage::TPreviewPage;

  // The shared controls, "Create thumbnail", and the locked sliders'
  // mirroring of quality edits into the thumbnail page.
  void OnCommand(int code, int id, HWND control) override;
  // Compresses the whole image with the dialog's encoder into its memory
  // stream; the reconstruction lands in the run's previewBits. Failures
  // (TOBError) propagate.
  void Compress() override;
  void Paint() override;

  // "Create thumbnail" set and ticked, as the question on the thumbnail
  // tab does it.
  void TickCreateThumbnail();

 private:
  void InitPage() override;
  void MirrorLockedQuality(int code, int id);
};

}  // namespace dialog
