// The module's own dialog templates and strings, which every dialog and
// message of the plug-in is loaded from.
#pragma once

#include <windows.h>

namespace dialog {

// The module's dialog template with that number, loaded and locked (no
// copy); null when it is missing.
const DLGTEMPLATE* LoadDialogTemplate(int number);

// Text of a string resource of the module ("" when missing).
void LoadModuleString(UINT id, char* text, int size);

}  // namespace dialog
