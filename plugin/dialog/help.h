// The help file "Ombrel.hlp": its contents, numbered contexts and the
// pop-up topics of the dialogs' controls.
//
// The help viewer is asked only when the file is installed (in the system
// or the Windows folder, where the setup puts it and where the viewer looks
// for a bare file name). Asked for a missing file, the viewer would block
// the dialog's thread in its own error box; without the file a request
// only beeps.
#pragma once

#include <windows.h>

#include "ombjplug/help_ids.h"

namespace dialog {

constexpr DWORD kHelpLogoContext = IDH_LOGO;        // the pages' logo
constexpr DWORD kHelpOptionsContext = IDH_OPTIONS;  // Help of the options dialog

void ShowHelpContents(HWND owner);
void ShowHelpContext(HWND owner, DWORD context);
// WM_HELP of the dialogs: the topic of the control the record names.
void ShowControlHelp(HELPINFO* info);

}  // namespace dialog
