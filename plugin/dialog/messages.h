// Message boxes with texts from the module's string table.
#pragma once

#include <windows.h>

namespace dialog {

// Loads the text (up to 255 characters) and the caption (up to 127) and
// shows them in a message box owned by the active window with the given
// style. Returns the button chosen (0 when the box could not be shown).
// Missing strings give empty texts.
int ShowStringMessage(UINT textId, UINT captionId, UINT style);

}  // namespace dialog
