// The one dialog procedure of the plug-in and the modal and child creation
// of its dialogs from the module's templates.
#include "dialog/dialog_base.h"

#include <windowsx.h>

#include "dialog/dialog_resources.h"
#include "shell/module.h"

namespace dialog {
namespace {

// Marks the DWLP_USER slots this family fills, so that ObjectOf refuses a
// window of any other dialog.
constexpr char kObjectProperty[] = "OmbrelDialogObject";

// The coordinates are signed: with the mouse captured, a point left of the window has a negative
// x. A low word of 0xFFFB is -5 here, where LOWORD would give 65531.
POINT PointOf(LPARAM packed) { return POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)}; }

}  // namespace

TDialogBase::TDialogBase(TDialogBase* failureOwner) : failureOwner_(failureOwner) {}

TDialogBase* TDialogBase::ObjectOf(HWND window) {
  if (!window || !GetPropA(window, kObjectProperty)) return nullptr;
  return reinterpret_cast<TDialogBase*>(GetWindowLongPtrA(window, DWLP_USER));
}

INT_PTR TDialogBase::RunModal(HWND owner, int templateId) {
  failure_ = nullptr;
  const INT_PTR result = DialogBoxParamA(shell::ModuleInstance(), MAKEINTRESOURCEA(templateId), owner,
                                         Procedure, reinterpret_cast<LPARAM>(this));
  // Exceptions must not pass through the system's dialog loop, so KeepFailure stores them and they
  // are thrown again here, once the loop has ended. The member is cleared first, so the object
  // holds no old failure.
  if (failure_) {
    const std::exception_ptr failure = failure_;
    failure_ = nullptr;
    std::rethrow_exception(failure);
  }
  return result;
}

HWND TDialogBase::CreateChild(HWND parent, int templateId) {
  const DLGTEMPLATE* found = LoadDialogTemplate(templateId);
  if (!found) return nullptr;
  return CreateDialogIndirectParamA(shell::ModuleInstance(), found, parent, Procedure,
                                    reinterpret_cast<LPARAM>(this));
}

void TDialogBase::EndAfterFailure() {
  if (window_) EndDialog(window_, kFailed);
}

// Must run inside a catch block, where current_exception has something to return. The first
// failure wins; later ones, raised while the dialog is closing, are dropped. The owner is the one
// ended, since its RunModal throws the failure again.
void TDialogBase::KeepFailure() {
  TDialogBase& owner = FailureOwner();
  if (!owner.failure_) owner.failure_ = std::current_exception();
  owner.EndAfterFailure();
}

INT_PTR CALLBACK TDialogBase::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Slot, property and window_ are set before the lookup below, so that WM_INITDIALOG itself
    // reaches OnInit with Window() valid. The slot holds a bare pointer: the object must outlive
    // its window.
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    SetPropA(window, kObjectProperty, reinterpret_cast<HANDLE>(1));
    reinterpret_cast<TDialogBase*>(lParam)->window_ = window;
  } else if (message == WM_NCDESTROY) {
    RemovePropA(window, kObjectProperty);
  }
  TDialogBase* object = ObjectOf(window);
  // Messages sent before WM_INITDIALOG, such as WM_SETFONT, and WM_NCDESTROY itself find no object
  // and get the default handling.
  if (!object) return FALSE;
  try {
    return object->Dispatch(message, wParam, lParam);
  } catch (...) {
    object->KeepFailure();
    return TRUE;
  }
}

INT_PTR TDialogBase::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit();
      return TRUE;
    case WM_COMMAND:
      OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_HSCROLL:
      OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_TIMER:
      return OnTimer(wParam);
    case WM_PAINT:
      return OnPaint();
    case WM_LBUTTONDOWN:
      return OnMouseDown(PointOf(lParam));
    case WM_LBUTTONUP:
      return OnMouseUp(PointOf(lParam));
    case WM_MOUSEMOVE:
      return OnMouseMove(PointOf(lParam), wParam);
    case WM_SETCURSOR:
      if (!OnSetCursor(LOWORD(lParam))) return FALSE;
      // For this message, returning TRUE only says that it was handled; the actual answer goes
      // through DWLP_MSGRESULT. It is stored after the handler has run, because messages handled
      // meanwhile could overwrite it.
      SetWindowLongPtrA(window_, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (!OnNotify(*reinterpret_cast<const NMHDR*>(lParam), &result)) return FALSE;
      SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_CLOSE:
      return OnClose();
    case WM_HELP:
      return OnHelp(reinterpret_cast<HELPINFO*>(lParam));
    default:
      return FALSE;
  }
}

}  // namespace dialog
