// TPreviewPage: what the image and the thumbnail page of the compression
// dialog share. A page is a child dialog on the frame's tab control with its
// own preview pane (a dialog 127 instance), its quality, sharpen and
// progressive controls, its statistics and its one-shot auto-preview timer.
// It edits its own copy of a settings record; the frame copies it in before
// the dialog and back after OK.
//
// A page's window procedure is PageProc with the page as creation
// parameter; derived pages add their own controls in the virtual handlers.
// Handlers may throw (a preview that fails): the procedures catch, record
// the failure for RunCompressionDialog and end the dialog.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dialog/quality_sync.h"
#include "ombjplug/write_info.h"

namespace dialog {

class TPreviewPage {
 public:
  TPreviewPage();
  virtual ~TPreviewPage() = default;
  TPreviewPage(const TPreviewPage&) = delete;
  TPreviewPage& operator=(const TPreviewPage&) = delete;

  // Virtual operations, in this order.
  // A WM_COMMAND from a page control.
  virtual void OnCommand(int code, int id, HWND control);
  // A WM_HSCROLL from a page slider.
  virtual void OnHScroll(int code, int position, HWND control);
  // Compresses the page's image for preview and fills the statistics.
  virtual void Compress() = 0;
  // Single or separate quality controls; the download-time label.
  virtual void ApplyQualityLayout();
  // Page initialisation (WM_INITDIALOG): creates the pane, sets up the
  // quality and sharpen controls and posts the first preview. Derived
  // versions run this first and clear busy when they are done.
  virtual void OnInit();
  // Paints the preview pane.
  virtual void Paint() = 0;

  // Panning with the mouse; point is the message's packed position in the
  // coordinates of window `from` (the pane, the page or the frame).
  void OnMouseDown(LPARAM point, HWND from);
  void OnMouseUp(LPARAM point, HWND from);
  void OnMouseMove(LPARAM point, WPARAM keys, HWND from);

  // The auto-preview timer: restarted by every change of a compression
  // setting when "Auto preview" is on; the preview it causes stops it.
  void StartPreviewTimer();
  void StopPreviewTimer();

  // The procedure of both pages' dialogs; lParam of WM_INITDIALOG is the page.
  static INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The procedure of the preview panes (dialog 127).
  static INT_PTR CALLBACK PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND Window() const { return pageWnd; }
  HWND Pane() const { return paneWnd; }
  const TWriteInfo& Settings() const { return settings; }
  TWriteInfo& Settings() { return settings; }
  bool PreviewPending() const { return timerId != 0; }

 protected:
  // Messages of the page procedure that a derived page handles itself
  // (return true when handled). The image page mirrors quality edits here.
  virtual bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

  // Draws `bits`, described by `header`, into the pane.
  void PaintPane(const BITMAPINFOHEADER* header, const void* bits);
  // Places an image of the given size in the pane and limits the pan offsets.
  void PlaceImage(int32_t width, int32_t height);
  // Fills the four statistics fields of the page.
  void ShowStatistics(uint64_t originalBytes, uint64_t compressedBytes);

  QualityValues Qualities() const;
  void StoreQualities(const QualityValues& values);
  // Writes a number into one of the page's quality edit boxes; the change
  // notification it causes is not taken as a new change of that box.
  void WriteGuarded(int edit, int value);

  bool busy;
  int32_t panX, panY;
  int32_t maxPanY, maxPanX;
  bool panHorizontal, panVertical;
  bool echoGuards[6];  // by QualityControlIndex
  HWND paneWnd;
  HWND chromSlider, lumSlider, singleSlider;
  UINT_PTR timerId;
  bool dragging;
  HWND pageWnd;
  RECT destRect;
  RECT srcRect;
  RECT paneRect;
  LPARAM lastMouse;
  TWriteInfo settings;

 private:
  void OnQualityEdit(int id);
  void OnSharpenEdit();
  INT_PTR HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace dialog
