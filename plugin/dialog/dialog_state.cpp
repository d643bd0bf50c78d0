#include "dialog/dialog_state.h"

#include <commctrl.h>

#include <new>

#include "dialog/image_page.h"
#include "dialog/thumbnail_page.h"
#include "ombjplug/errors.h"
#include "resources/resource_ids.h"
#include "shell/failure_codes.h"
#include "shell/globals.h"
#include "shell/host_record.h"
#include "shell/module.h"

namespace dialog {

DialogState state;

TPreviewPage* CurrentPage() {
  if (!state.frame) return nullptr;
  HWND tabs = GetDlgItem(state.frame, IDC_PAGE_TABS);
  const int selected = static_cast<int>(SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
  if (selected < 0) return nullptr;
  TCITEMA item{};
  item.mask = TCIF_PARAM;
  if (!SendMessageA(tabs, TCM_GETITEMA, selected, reinterpret_cast<LPARAM>(&item))) return nullptr;
  HWND page = reinterpret_cast<HWND>(item.lParam);
  // The window stored with the tab is matched against the existing pages, so a tab whose page is
  // absent gives null.
  if (state.thumbnailPage && state.thumbnailPage->Window() == page) return state.thumbnailPage;
  if (state.imagePage && state.imagePage->Window() == page) return state.imagePage;
  return nullptr;
}

TConfigParam& Config() { return *shell::globals->config; }

int16_t HostImageMode() {
  if (!shell::globals->hostRecord) return host::kModeRGBColor;
  return shell::VisitCurrentRecord([](auto& record) { return record.imageMode; });
}

host::DisplayPixelsProc HostDisplayPixels() {
  if (!shell::globals->hostRecord) return nullptr;
  return shell::VisitCurrentRecord([](auto& record) { return record.displayPixels; });
}

bool PaintsThroughHost() { return shell::globals->hostKnown && HostDisplayPixels(); }

const DLGTEMPLATE* LoadDialogTemplate(int number) {
  HINSTANCE module = shell::ModuleInstance();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(number), reinterpret_cast<LPCSTR>(RT_DIALOG));
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  // Resource memory belongs to the module, so nothing is unlocked or freed.
  return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

void LoadModuleString(UINT id, char* text, int size) {
  if (size <= 0) return;
  // Emptied first, so a missing string leaves "" and not stray bytes.
  text[0] = '\0';
  LoadStringA(shell::ModuleInstance(), id, text, size);
}

// EndDialog only marks the frame for closing; the timers are stopped so that they start no preview
// in the meantime.
void EndCompressionDialog(INT_PTR result) {
  ReleaseCapture();
  if (state.frame) EndDialog(state.frame, result);
  if (state.imagePage) state.imagePage->StopPreviewTimer();
  if (state.thumbnailPage) state.thumbnailPage->StopPreviewTimer();
}

void RecordFailure() {
  // The dialog's caller gets the library code of the one table.
  if (!state.failure) state.failure = std::make_exception_ptr(TOBError(shell::CurrentFailureCode()));
  EndCompressionDialog(kDialogFailed);
}

}  // namespace dialog
