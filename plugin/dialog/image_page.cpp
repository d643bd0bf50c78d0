/*
 * Runs the image tab: it compresses the whole image with the page's settings, shows the result
 * with its statistics, and keeps the thumbnail page in step. Commands arrive in OnPageMessage, go
 * through OnCommand, and then reach MirrorLockedQuality, which may write the edit into a box of
 * the thumbnail page. The encoder and its stream come from the globals, where RunCompressionDialog
 * puts them before the page windows are made.
 */
#include "dialog/image_page.h"

#include <commctrl.h>

#include "dialog/dialog_state.h"
#include "compression_statistics.h"
#include "dialog/thumbnail_page.h"
#include "ombjplug/config_param.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "resources/resource_ids.h"
#include "shell/globals.h"

namespace dialog {

void TImagePage::OnInit() {
  TPreviewPage::OnInit();
  CheckDlgButton(pageWnd, IDC_CREATE_THUMBNAIL, settings.createThumbnail ? BST_CHECKED : BST_UNCHECKED);
  if (const BITMAPINFOHEADER* image = shell::globals->imageDib) PlaceImage(image->biWidth, image->biHeight);
  // While busy is set, the thumbnail tick and the mirroring of edits are ignored; it is cleared
  // last, when the controls hold their first values.
  busy = false;
}

void TImagePage::OnCommand(int code, int id, HWND control) {
  TPreviewPage::OnCommand(code, id, control);
  if (busy || id != IDC_CREATE_THUMBNAIL) return;
  if (IsDlgButtonChecked(pageWnd, IDC_CREATE_THUMBNAIL) == BST_CHECKED) {
    settings.createThumbnail = 1;
    if (state.thumbnailPage) state.thumbnailPage->StartPreviewTimer();
  } else {
    settings.createThumbnail = 0;
  }
}

// CheckDlgButton sends no click notification, so the setting is written here too, and the
// thumbnail page's timer is not started.
void TImagePage::TickCreateThumbnail() {
  settings.createThumbnail = 1;
  CheckDlgButton(pageWnd, IDC_CREATE_THUMBNAIL, BST_CHECKED);
}

void TImagePage::Compress() {
  TPluginGlobals& globals = *shell::globals;
  BeginPreview();
  // A copy, so the two fields cleared below stay as they are in the page's own settings.
  TWriteInfo preview = settings;
  SetDlgItemTextA(state.frame, IDC_STATUS_TEXT, kProcessingText);
  // Painted at once, because the compression below keeps the message loop from doing it.
  UpdateWindow(GetDlgItem(state.frame, IDC_STATUS_TEXT));

  BITMAPINFOHEADER* image = globals.imageDib;
  const uint64_t original = omb_stats::UnpaddedImageBytes(image->biBitCount, image->biWidth, image->biHeight);
  preview.previewWord = 0;
  preview.previewByte = 0;
  globals.previewStream->Flush();
  globals.previewEncoder->Write(preview);
  ShowStatistics(original, static_cast<uint64_t>(globals.previewStream->GetSize()));
  EndPreview(image, globals.previewBits);
}

void TImagePage::Paint() { PaintPane(shell::globals->imageDib, shell::globals->previewBits); }

bool TImagePage::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  if (message != WM_COMMAND) return false;
  OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
  // Comes after OnCommand, so Qualities() is read once the page has handled the edit.
  MirrorLockedQuality(HIWORD(wParam), LOWORD(wParam));
  *result = TRUE;
  return true;
}

// Also the writes of the page's own sliders into its boxes reach the
// thumbnail page, which takes them as changes of its own boxes.
void TImagePage::MirrorLockedQuality(int code, int id) {
  if (busy || code != EN_CHANGE) return;
  if (!Config().lockSliders || !settings.createThumbnail) return;
  if (!MirrorsLockedEdit(id, Config().separateQuality != 0)) return;
  if (!state.thumbnailPage || !state.thumbnailPage->Window()) return;
  const ControlValue write = LockedWrite(id, Qualities());
  SetDlgItemInt(state.thumbnailPage->Window(), write.control, static_cast<UINT>(write.value), TRUE);
}

}  // namespace dialog
