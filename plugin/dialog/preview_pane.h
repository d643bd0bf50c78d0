// TPreviewPane: the preview pane of a page (a dialog 127 instance on the
// place of the page's hidden static 1016). It owns where the image lies in
// it and which part is visible (the pan state), paints the page's
// reconstruction 1:1 through the host's display routine or with GDI, and
// pans with the mouse: WM_PAINT, the three mouse messages and WM_SETCURSOR
// of the pane are handled here and nowhere else.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dialog/dialog_base.h"
#include "dialog/host_layout.h"

namespace dialog {

class TCompressionDialog;
class TPreviewPage;

class TPreviewPane : public TDialogBase {
 public:
  TPreviewPane(TCompressionDialog& dialog, TPreviewPage& page);

  // Creates the pane as a child of the page's window over place (page
  // coordinates) and shows it; false when it cannot be made.
  bool Create(HWND pageWindow, const RECT& place);

  // Places an image of the given size in the pane and limits the pan
  // offsets to it.
  void Place(int32_t width, int32_t height);
  // Draws bits, described by header, into the pane (inside WM_PAINT);
  // draws nothing while no preview is ready or there is nothing to show,
  // and ends the painting either way.
  void Draw(const BITMAPINFOHEADER* header, const void* bits);
  void Invalidate(bool erase) { InvalidateRect(Window(), nullptr, erase ? TRUE : FALSE); }
  // A new reconstruction in bits. When filler is given, bits holds only
  // what the filler has made: the pane has it make the part now visible at
  // once, the rest as panning brings it into view. Painted through the
  // host's display routine, what is shown is turned into the routine's
  // layout the same way (THostLayout).
  void TakeReconstruction(const BITMAPINFOHEADER* header, void* bits, TRegionFiller* filler);

 private:
  // The page's Paint draws the pane.
  bool OnPaint() override;
  bool OnMouseDown(POINT at) override;
  bool OnMouseUp(POINT at) override;
  bool OnMouseMove(POINT at, WPARAM keys) override;
  // Over the pane the cursor is the one the pan logic chose.
  bool OnSetCursor(int hitTest) override { return hitTest == HTCLIENT; }

  bool OverImage(const POINT& at) const;
  // The visible part of an image of the header's size, image coordinates.
  RECT VisiblePart(const BITMAPINFOHEADER* header) const;

  TCompressionDialog& dialog_;
  TPreviewPage& page_;
  RECT paneRect{};  // client rectangle
  RECT destRect{};  // where the image is drawn, pane coordinates
  RECT srcRect{};   // the visible part of the image, image coordinates, top-down
  int32_t panX = 0, panY = 0;
  int32_t maxPanY = 0, maxPanX = 0;
  bool panHorizontal = false, panVertical = false;
  bool dragging = false;  // the left button is held for panning
  POINT lastMouse{};      // last position while panning
  THostLayout hostLayout_;  // what of the reconstruction the host's routine can read
  const void* filledBits_ = nullptr;  // the reconstruction filler_ makes
  TRegionFiller* filler_ = nullptr;
};

}  // namespace dialog
