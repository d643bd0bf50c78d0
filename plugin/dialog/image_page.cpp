#include "dialog/image_page.h"

#include <commctrl.h>

#include "compression_statistics.h"
#include "dialog/compression_dialog.h"
#include "dialog/thumbnail_page.h"
#include "ombjplug/config_param.h"
#include "resources/resource_ids.h"

namespace dialog {

void TImagePage::InitPage() {
  CheckDlgButton(Window(), IDC_CREATE_THUMBNAIL, settings.createThumbnail ? BST_CHECKED : BST_UNCHECKED);
  if (const BITMAPINFOHEADER* image = dialog_.Previews().Image()) pane_.Place(image->biWidth, image->biHeight);
}

void TImagePage::OnCommand(int code, int id, HWND control) {
  TPreviewPage::OnCommand(code, id, control);
  if (busy) return;
  if (id == IDC_CREATE_THUMBNAIL) {
    if (IsDlgButtonChecked(Window(), IDC_CREATE_THUMBNAIL) == BST_CHECKED) {
      settings.createThumbnail = 1;
      dialog_.ThumbnailPage().StartPreviewTimer();
    } else {
      settings.createThumbnail = 0;
    }
  }
  MirrorLockedQuality(code, id);
}

void TImagePage::TickCreateThumbnail() {
  settings.createThumbnail = 1;
  CheckDlgButton(Window(), IDC_CREATE_THUMBNAIL, BST_CHECKED);
}

void TImagePage::Compress() {
  TPreviewMembers& previews = dialog_.Previews();
  BeginPreview();
  TWriteInfo preview = settings;
  dialog_.ShowStatus(kProcessingText);

  const BITMAPINFOHEADER* image = previews.Image();
  const uint64_t original = omb_stats::UnpaddedImageBytes(image->biBitCount, image->biWidth, image->biHeight);
  preview.previewWord = 0;
  preview.previewByte = 0;
  const uint64_t compressed = previews.CompressImage(preview);
  EndPreview(original, compressed, image, previews.ImageBits(), &previews);
}

void TImagePage::Paint() { pane_.Draw(dialog_.Previews().Image(), dialog_.Previews().ImageBits()); }

// Also the writes of the page's own sliders into its boxes reach the
// thumbnail page, which takes them as changes of its own boxes.
void TImagePage::MirrorLockedQuality(int code, int id) {
  if (code != EN_CHANGE) return;
  TConfigParam& config = dialog_.Config();
  if (!config.lockSliders || !settings.createThumbnail) return;
  if (!MirrorsLockedEdit(id, config.separateQuality != 0)) return;
  HWND thumbnailPage = dialog_.ThumbnailPage().Window();
  if (!thumbnailPage) return;
  const ControlValue write = LockedWrite(id, Qualities());
  SetDlgItemInt(thumbnailPage, write.control, static_cast<UINT>(write.value), TRUE);
}

}  // namespace dialog
