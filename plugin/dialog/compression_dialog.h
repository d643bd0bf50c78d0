// The compression dialog (dialog 125): the image and thumbnail pages, their
// previews and statistics, the options dialog. Shared by the three modules.
//
// TCompressionDialog is the dialog object: it owns the two pages (each with
// its preview pane), the preview members of the globals block (through
// TPreviewMembers), whether a preview may be painted, and the cursors; the
// pages edit their own copies of the settings, which it copies in before
// the dialog and back after OK. It handles the frame's messages: init, the
// buttons, close, help and the tab control's notifications.
#pragma once

#include <windows.h>

#include <memory>

#include "dialog/dialog_base.h"
#include "dialog/preview_members.h"
#include "shell/host_api.h"

struct TPluginGlobals;
class TConfigParam;

namespace dialog {

class TPreviewPage;
class TImagePage;
class TThumbnailPage;

// Runs the dialog modally over shell::globals: imageDib, previewBits (the
// image's biSizeImage bytes), config, imageSettings and thumbSettings must
// be filled before the call. Returns 0 when the user accepted (the pages'
// settings are then in imageSettings, thumbSettings and config) and 1 when
// the user cancelled or closed it or it could not be set up (after showing
// "Not enough memory to perform operation."); the run's settings are then
// unchanged.
// A failure inside a preview compression ends the dialog: its resources are
// released and the TOBError is thrown again from here for the run's handler
// (a failed allocation as code 1005, also when the preview stream could not
// grow).
int RunCompressionDialog(BITMAPINFOHEADER* imageDib);

// The status text while a preview is compressed, and the frame's title.
constexpr char kProcessingText[] = "Processing...";
constexpr char kDialogTitle[] = "Ombrel JPEG for Adobe Photoshop";

struct TDialogCursors {
  HCURSOR openHand = nullptr;
  HCURSOR closedHand = nullptr;
  HCURSOR arrow = nullptr;
  HCURSOR hourglass = nullptr;
};

class TCompressionDialog : public TDialogBase {
 public:
  explicit TCompressionDialog(TPluginGlobals& globals);
  ~TCompressionDialog() override;

  // The dialog object of a running frame window; null for any other window.
  static TCompressionDialog* Of(HWND frame);

  // The members, the pages and their settings; false when any of them
  // cannot be made.
  bool Prepare();
  // Runs the frame modally; throws the failure that ended it.
  INT_PTR Run();
  // After OK: the pages' settings into the run's records.
  void CopySettingsOut();

  TImagePage& ImagePage() { return *imagePage_; }
  TThumbnailPage& ThumbnailPage() { return *thumbnailPage_; }
  // The page of the selected tab; null before the tabs exist.
  TPreviewPage* CurrentPage();

  TConfigParam& Config();
  TPreviewMembers& Previews() { return previews_; }
  const TDialogCursors& Cursors() const { return cursors_; }

  // False while a compression runs; painting is skipped meanwhile.
  bool PreviewReady() const { return previewReady_; }
  void SetPreviewReady(bool ready) { previewReady_ = ready; }
  // The screen has 8 bits per pixel: painting realises a halftone palette.
  bool PaletteDisplay() const { return paletteDisplay_; }

  // The host's image mode (host::kMode...) and display routine of the
  // current record; RGB and none when there is no record.
  int16_t HostImageMode() const;
  host::DisplayPixelsProc HostDisplayPixels() const;
  // Previews are painted through the host's display routine: the host was
  // identified and offers one. The reconstruction buffer is then kept in
  // the routine's layout, top-down rows in RGB order.
  bool PaintsThroughHost() const;

  // The frame's status text, drawn at once; cleared.
  void ShowStatus(const char* text);
  void ClearStatus();
  // The frame's progress bar at 0 of 0 .. 100, fed by ProgressData from now on.
  void StartProgress();
  // ProgressData feeds the frame's progress bar again (after a quiet step).
  void FeedProgress();
  void ResetProgress();

  // Stops both pages' timers, releases the mouse and ends the frame.
  void End(INT_PTR result);

 private:
  void OnInit() override;
  void OnCommand(int code, int id, HWND control) override;
  bool OnClose() override;
  bool OnHelp(HELPINFO* info) override;
  bool OnNotify(const NMHDR& notice, LRESULT* result) override;
  void EndAfterFailure() override;

  bool AddPage(TPreviewPage& page, int templateId, int tab, UINT textId, const RECT& place);
  void OnTabChanging();
  void OnTabChanged();
  void OnOptions();

  TPluginGlobals& globals_;
  TPreviewMembers previews_;
  std::unique_ptr<TImagePage> imagePage_;
  std::unique_ptr<TThumbnailPage> thumbnailPage_;
  TDialogCursors cursors_;
  bool previewReady_ = false;
  bool paletteDisplay_ = false;
};

}  // namespace dialog
