// The setup program's three dialogs and its help calls. Each Run* shows its
// dialog modally over `owner` and returns how it ended. A CVException raised
// inside a dialog ends it and is thrown again by Run*.
#pragma once

#include <windows.h>

#include <string>

#include "installer.h"

namespace setup {

struct SetupContext {
  HINSTANCE instance;
  std::string setupFolder;  // with a trailing backslash
  Installer* installer;
};

// Welcome (10001): IDOK for Install, 0 for Cancel.
INT_PTR RunWelcomeDialog(HWND owner, SetupContext& context);
// Components and folder (10002): IDOK once the files were installed (or
// their errors ignored), 0 for Cancel.
INT_PTR RunComponentsDialog(HWND owner, SetupContext& context);
// Completion (107).
INT_PTR RunCompletionDialog(HWND owner, SetupContext& context);

// The help file of the package in the setup folder, at its contents or at a
// help context.
void ShowHelpContents(HWND owner, const SetupContext& context);
void ShowHelpContext(HWND owner, const SetupContext& context, DWORD helpContext);

// The system's folder picker; "" when nothing was chosen.
std::string BrowseForFolder(HWND owner, const std::string& title);

}  // namespace setup
