#include "dialog/image_page.h"

#include <commctrl.h>

#include "dialog/dialog_state.h"
#include "dialog/statistics_text.h"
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

void TImagePage::OnHScroll(int code, int position, HWND control) {
  TPreviewPage::OnHScroll(code, position, control);
}

void TImagePage::TickCreateThumbnail() {
  settings.createThumbnail = 1;
  CheckDlgButton(pageWnd, IDC_CREATE_THUMBNAIL, BST_CHECKED);
}

void TImagePage::Compress() {
  TPluginGlobals& globals = *shell::globals;
  SetCursor(state.hourglass);
  state.previewReady = false;
  TWriteInfo preview = settings;
  SetDlgItemTextA(state.frame, IDC_STATUS_TEXT, kProcessingText);
  UpdateWindow(GetDlgItem(state.frame, IDC_STATUS_TEXT));

  HWND progress = GetDlgItem(state.frame, IDC_PREVIEW_PROGRESS);
  ProgressData.progressCallback = DialogProgress;
  SendMessageA(progress, PBM_SETRANGE32, 0, 100);
  SendMessageA(progress, PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;

  BITMAPINFOHEADER* image = globals.imageDib;
  const uint64_t original = UnpaddedImageBytes(image->biBitCount, image->biWidth, image->biHeight);
  preview.previewWord = 0;
  preview.previewByte = 0;
  globals.previewStream->Flush();
  globals.previewEncoder->Write(preview);
  const uint64_t compressed = static_cast<uint64_t>(globals.previewStream->GetSize());
  ShowStatistics(original, compressed);
  SetDlgItemTextA(state.frame, IDC_STATUS_TEXT, "");

  if (PaintsThroughHost()) {
    ExchangeRows(reinterpret_cast<BITMAPINFO*>(image), globals.previewBits);
    RevertColors(reinterpret_cast<BITMAPINFO*>(image), globals.previewBits);
  }
  SendMessageA(progress, PBM_SETPOS, 0, 0);
  ProgressData.percent = 0;
  state.previewReady = true;
  SetCursor(state.arrow);
}

void TImagePage::Paint() { PaintPane(shell::globals->imageDib, shell::globals->previewBits); }

bool TImagePage::OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  if (message != WM_COMMAND) return false;
  OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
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
