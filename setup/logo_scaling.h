// The setup dialogs' logo at the screen's DPI. The bitmap is drawn for
// 96 DPI and a bitmap static shows it pixel for pixel, so on a 144-DPI
// screen it would stay small in a dialog that grew by half.
#pragma once

#include <windows.h>

class DpiScaledLogo {
 public:
  DpiScaledLogo() = default;
  DpiScaledLogo(const DpiScaledLogo&) = delete;
  DpiScaledLogo& operator=(const DpiScaledLogo&) = delete;
  // Deletes the scaled copy: after the dialog's window is gone.
  ~DpiScaledLogo();

  // Gives the first bitmap static of dialog a copy of its bitmap scaled by
  // the screen's DPI / 96 (nothing at 96 DPI); the static takes its size.
  // On failure the original stays.
  void Apply(HWND dialog);

 private:
  HBITMAP scaled_ = nullptr;
};
