// Message boxes with texts from the module's string table.
#pragma once

namespace dialog {

// Loads the text (up to 255 characters) and the caption (up to 127) from
// the module's string table and shows them in a message box of the given
// style, owned by the active window. Returns the button chosen.
int ShowStringMessage(unsigned textId, unsigned captionId, unsigned style);

}  // namespace dialog
