#include "dialog/thumbnail_page.h"

#include "shell/globals.h"

namespace dialog {

TThumbnailPage::TThumbnailPage()
    : smartCutPosition(0), fitThumbnail(false), smartCut(false), keepResampled(false), thumbnailSuffix{} {}

void TThumbnailPage::OnInit() {
  TPreviewPage::OnInit();
  keepResampled = false;
  busy = false;
}

void TThumbnailPage::Compress() {}

void TThumbnailPage::Paint() { PaintPane(shell::globals->thumbDib, shell::globals->thumbPreviewBits); }

}  // namespace dialog
