// The options dialog (dialog 117): single or separate quality sliders,
// locking of the thumbnail's sliders to the image's, automatic preview and
// its delay, the modem speed of the download-time estimate. OK writes the
// choices straight into the run's settings record.
#pragma once

#include <windows.h>

class TConfigParam;

namespace dialog {

// Runs the dialog modally, owned by owner and centred over paneOnScreen.
// Returns 1 after OK (the options are then in config), else 0.
int RunOptionsDialog(TConfigParam& config, HWND owner, const RECT& paneOnScreen);

}  // namespace dialog
