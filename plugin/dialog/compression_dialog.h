// The compression dialog (dialog 125): the image and thumbnail pages, their
// previews and statistics, the options dialog. Shared by the three modules.
#pragma once

#include "ombjplug/win_types.h"

namespace dialog {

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

}  // namespace dialog
