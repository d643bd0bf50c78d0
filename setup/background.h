// The setup program's full-screen background window: a gradient (or a plain
// colour on screens of 256 colours or fewer), the product title at the top
// and one line at the bottom.
#pragma once

#include <windows.h>

namespace setup {

// Registers the window class and creates the window, shown maximised; null
// on failure.
HWND CreateBackgroundWindow(HINSTANCE instance);

}  // namespace setup
