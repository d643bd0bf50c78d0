// TPreviewPage: what the image and the thumbnail page of the compression
// dialog share. A page is a child dialog on the frame's tab control with its
// preview pane (TPreviewPane), its quality, sharpen and progressive
// controls, its statistics and its one-shot auto-preview timer. It edits its
// own copy of a settings record; the dialog object copies it in before the
// dialog and back after OK.
//
// The page handles its window's WM_INITDIALOG (OnInit), WM_COMMAND
// (OnCommand), WM_HSCROLL (OnHScroll) and WM_TIMER; derived pages extend the
// virtual operations. Handlers may throw (a preview that fails): the dialog
// object keeps the failure and ends the dialog.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dialog/dialog_base.h"
#include "dialog/preview_pane.h"
#include "dialog/quality_sync.h"
#include "ombjplug/write_info.h"

namespace dialog {

class TCompressionDialog;

class TPreviewPage : public TDialogBase {
 public:
  explicit TPreviewPage(TCompressionDialog& dialog);

  // Virtual operations, in this order.
  // A WM_COMMAND from a page control; nothing while the page initialises.
  void OnCommand(int code, int id, HWND control) override;
  // A WM_HSCROLL from a page slider; nothing while the page initialises.
  void OnHScroll(int code, int position, HWND control) override;
  // Compresses the page's image for preview and fills the statistics.
  virtual void Compress() = 0;
  // Single or separate quality controls; the download-time label.
  virtual void ApplyQualityLayout();
  // Page initialisation (WM_INITDIALOG): creates the pane, sets up the
  // shared controls, runs InitPage and posts the first preview; the page
  // counts as initialising (busy) until all of it is done.
  void OnInit() final;
  // Paints the preview pane.
  virtual void Paint() = 0;

  // The auto-preview timer: restarted by every change of a compression
  // setting when "Auto preview" is on; the preview it causes stops it.
  void StartPreviewTimer();
  void StopPreviewTimer();

  // Creates the page's window from its template as a child of the frame.
  bool Create(HWND frame, int templateId) { return CreateChild(frame, templateId) != nullptr; }

  HWND Pane() const { return pane_.Window(); }
  const TWriteInfo& Settings() const { return settings; }
  TWriteInfo& Settings() { return settings; }
  bool PreviewPending() const { return timerId != 0; }

 protected:
  // The derived page's own controls, set up at the end of OnInit.
  virtual void InitPage() {}

  // What every preview does first: the hourglass, no painting until it is
  // done, the frame's progress bar at 0 and fed through ProgressData.
  void BeginPreview();
  // And last: the statistics of the original and compressed sizes, the
  // status text cleared, the reconstruction `bits` of the image `header`
  // given to the pane (made on demand by filler when given), which turns
  // what it shows top-down and into RGB order when the host's display
  // routine paints it, the progress reset, painting allowed, the arrow.
  void EndPreview(uint64_t originalBytes, uint64_t compressedBytes, const BITMAPINFOHEADER* header, void* bits,
                  TRegionFiller* filler);

  QualityValues Qualities() const;

  TCompressionDialog& dialog_;
  TPreviewPane pane_;
  bool busy;
  TWriteInfo settings;

 private:
  bool OnTimer(UINT_PTR timer) override;
  void SetUpQualityControls();
  void OnQualityEdit(int id);
  void OnSharpenEdit();
  void ShowStatistics(uint64_t originalBytes, uint64_t compressedBytes);
  void StoreQualities(const QualityValues& values);
  // Writes a number into one of the page's quality edit boxes; the change
  // notification it causes is not taken as a new change of that box.
  void WriteGuarded(int edit, int value);

  bool echoGuards[6];  // by QualityControlIndex
  HWND chromSlider, lumSlider, singleSlider;
  UINT_PTR timerId;
};

}  // namespace dialog
