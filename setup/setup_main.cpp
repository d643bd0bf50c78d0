// ombsetup: installs the package from the folder it is started from. The
// background window, the component check, then the welcome, components and
// completion dialogs; there is no message loop besides the dialogs'.
#include <windows.h>

#include "background.h"
#include "folder_path.h"
#include "installer.h"
#include "setup_dialogs.h"
#include "setup_error.h"
#include "setup_resource_ids.h"
#include "setup_system.h"

namespace {

// Runs the setup from start to end: RunSetup creates the background window, gives the Installer
// its message boxes and shows the dialogs, going on only while each returns IDOK. The Installer
// lives in RunSetup's frame, and the dialogs reach it through the context's pointer. Exceptions
// end the run in WinMain, which shows a box and returns 0, as after a normal run.
int RunSetup(HINSTANCE instance) {
  using namespace setup;
  HWND main = CreateBackgroundWindow(instance);
  InstallerUi ui;
  ui.copyFailed = [](HWND owner, const std::string& target) {
    const std::string message = LoadText(IDS_CANNOT_COPY) + "\"" + WrapPath(target) + "\"";
    return MessageBoxA(owner, message.c_str(), LoadText(IDS_SETUP_ERROR_CAPTION).c_str(),
                       MB_ABORTRETRYIGNORE | MB_ICONERROR);
  };
  ui.registryDenied = [](HWND owner) {
    MessageBoxA(owner, LoadText(IDS_REGISTRY_DENIED).c_str(), LoadText(IDS_SETUP_ERROR_CAPTION).c_str(),
                MB_OK | MB_ICONERROR);
  };
  SetupContext context{instance, SetupFolder(), nullptr};
  Installer installer(instance, context.setupFolder, ui);
  // Set before the first dialog, whose help calls already use it.
  context.installer = &installer;

  // Missing files only bring a warning; the dialogs still follow.
  if (!installer.CheckComponents())
    MessageBoxA(main, LoadText(IDS_COMPONENTS_MISSING).c_str(), LoadText(IDS_WARNING_CAPTION).c_str(),
                MB_OK | MB_ICONWARNING);
  if (RunWelcomeDialog(main, context) == IDOK && RunComponentsDialog(main, context) == IDOK)
    RunCompletionDialog(main, context);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  try {
    return RunSetup(instance);
  } catch (const CVException& e) {
    // The caption is a literal because loading a string may be what failed.
    MessageBoxA(nullptr, e.Message().c_str(), "Setup error", MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBoxA(nullptr, "Unexpected failure", "Setup error", MB_OK | MB_ICONERROR);
  }
  return 0;
}
