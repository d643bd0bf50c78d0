// TDialogBase: what every dialog of the plug-in is built on (the frame, its
// two pages, the preview panes, the options dialog and the about box). One
// static procedure finds the object (the creation parameter, kept in the
// window's DWLP_USER slot from WM_INITDIALOG on), splits the message into
// its parts and calls the one virtual handler for it. A handler answers
// whether it handled the message; an unhandled message goes to the system's
// default dialog handling.
//
// Nothing throws out of the procedure: an exception of a handler is kept by
// the dialog whose modal loop the window runs in (the object itself, or the
// one named at construction), that dialog is ended, and RunModal throws the
// exception again once the dialog box has returned.
#pragma once

#include <windows.h>

#include <exception>

namespace dialog {

class TDialogBase {
 public:
  // failureOwner: the modal dialog that ends when a handler of this one
  // throws; null for a dialog that is run modally itself.
  explicit TDialogBase(TDialogBase* failureOwner = nullptr);
  virtual ~TDialogBase() = default;
  TDialogBase(const TDialogBase&) = delete;
  TDialogBase& operator=(const TDialogBase&) = delete;

  HWND Window() const { return window_; }

  // The object serving a window of this family; null for any other window.
  static TDialogBase* ObjectOf(HWND window);

  // Result of a modal dialog that a failure ended.
  static constexpr INT_PTR kFailed = -2;

 protected:
  // Runs the module's dialog templateId modally, owned by owner. Returns the
  // value EndDialog gave (-1 when the box could not be made); throws the
  // failure kept while it ran.
  INT_PTR RunModal(HWND owner, int templateId);
  // Creates the module's dialog template as a child of parent with this
  // object; null when the template is missing or the window cannot be made.
  HWND CreateChild(HWND parent, int templateId);

  // Message handlers. OnInit, OnCommand and OnHScroll always count as
  // handled.
  virtual void OnInit() {}
  virtual void OnCommand(int /*code*/, int /*id*/, HWND /*control*/) {}
  virtual void OnHScroll(int /*code*/, int /*position*/, HWND /*control*/) {}
  virtual bool OnTimer(UINT_PTR /*timer*/) { return false; }
  virtual bool OnPaint() { return false; }
  // Points in the window's client coordinates.
  virtual bool OnMouseDown(POINT /*at*/) { return false; }
  virtual bool OnMouseUp(POINT /*at*/) { return false; }
  virtual bool OnMouseMove(POINT /*at*/, WPARAM /*keys*/) { return false; }
  // True: the cursor has been chosen (the message's result is TRUE).
  virtual bool OnSetCursor(int /*hitTest*/) { return false; }
  // *result becomes the message's DWLP_MSGRESULT when handled.
  virtual bool OnNotify(const NMHDR& /*notice*/, LRESULT* /*result*/) { return false; }
  virtual bool OnClose() { return false; }
  virtual bool OnHelp(HELPINFO* /*info*/) { return false; }

  // Ends this modal dialog after a failure was kept; the default ends it
  // with kFailed.
  virtual void EndAfterFailure();
  // Keeps the exception being handled (the first one only) and ends the
  // modal dialog it belongs to.
  void KeepFailure();
  bool Failed() const { return static_cast<bool>(FailureOwner().failure_); }

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  TDialogBase& FailureOwner() { return failureOwner_ ? *failureOwner_ : *this; }
  const TDialogBase& FailureOwner() const { return failureOwner_ ? *failureOwner_ : *this; }

  HWND window_ = nullptr;
  TDialogBase* failureOwner_;
  std::exception_ptr failure_;
};

}  // namespace dialog
