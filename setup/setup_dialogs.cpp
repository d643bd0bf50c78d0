// The setup program's dialogs; see setup_dialogs.h.
#include "setup_dialogs.h"

#include <shlobj.h>

#include <optional>

#include "folder_path.h"
#include "host_folder.h"
#include "logo_scaling.h"
#include "ombjplug/help_ids.h"
#include "setup_error.h"
#include "setup_resource_ids.h"
#include "setup_system.h"

namespace setup {

namespace {

// Shows the setup's three modal dialogs and starts the installation, the uninstaller and the help
// from them. Run passes the dialog object to the system, Procedure stores it with the window and
// forwards the start and the commands to OnInit and OnCommand, and the value given to EndDialog
// comes back as Run's result. The dialogs share one SetupContext; the components dialog uses its
// Installer to create the folder, copy the files and then keep or undo the changes.
constexpr INT_PTR kCancelled = 0;  // how Cancel, Finish and the close box end a dialog

int Ask(HWND owner, UINT text, UINT caption, UINT style) {
  return MessageBoxA(owner, LoadText(text).c_str(), LoadText(caption).c_str(), style);
}

// One dialog: the static procedure finds the object from the window and
// hands it every message; a CVException ends the dialog and is kept for Run.
class SetupDialog {
 public:
  explicit SetupDialog(SetupContext& context) : context_(context) {}
  virtual ~SetupDialog() = default;

  // The dialogs have no caption bar; their window titles name them for
  // task lists and screen readers.
  INT_PTR Run(HWND owner, UINT templateId, UINT titleId) {
    titleId_ = titleId;
    // Returns only once the dialog has ended, so the object behind the pointer, a local of the
    // Run* functions, outlives the window.
    const INT_PTR result = DialogBoxParamA(context_.instance, MAKEINTRESOURCEA(templateId), owner, Procedure,
                                           reinterpret_cast<LPARAM>(this));
    // Thrown here and not in Procedure, because an exception must not unwind through the system's
    // frames between DialogBoxParamA and the procedure.
    if (failure_) throw *failure_;
    return result;
  }

 protected:
  virtual BOOL OnInit() = 0;
  virtual BOOL OnCommand(WORD id, WORD code) = 0;

  HWND window_ = nullptr;
  SetupContext& context_;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrA(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<SetupDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer; they get the
    // default handling.
    if (!self) return FALSE;
    try {
      switch (message) {
        case WM_INITDIALOG:
          // Set before OnInit, which already reaches its controls through window_.
          self->window_ = window;
          SetWindowTextA(window, LoadText(self->titleId_).c_str());
          return self->OnInit();
        case WM_COMMAND:
          return self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        case WM_CLOSE:
          EndDialog(window, kCancelled);
          return TRUE;
      }
    } catch (const CVException& e) {
      self->failure_ = e;
      EndDialog(window, -1);
      return TRUE;
    }
    return FALSE;
  }

  std::optional<CVException> failure_;
  UINT titleId_ = 0;
};

class WelcomeDialog : public SetupDialog {
 public:
  using SetupDialog::SetupDialog;

 private:
  // Asks the registry each time, so the button follows the record and not what the dialog did
  // before.
  void UpdateUninstallButton() { EnableWindow(GetDlgItem(window_, IDC_UNINSTALL), IsInstalled()); }

  BOOL OnInit() override {
    logo_.Apply(window_);
    UpdateUninstallButton();
    return TRUE;
  }

  // Destroyed with the dialog object after Run has returned, so the static's window is gone before
  // its bitmap is deleted.
  DpiScaledLogo logo_;

  BOOL OnCommand(WORD id, WORD) override {
    switch (id) {
      case IDOK:
        EndDialog(window_, IDOK);
        return TRUE;
      case IDCANCEL:
        EndDialog(window_, kCancelled);
        return TRUE;
      case IDC_LICENSE:
        ShowHelpContext(window_, context_, IDH_LICENSE);
        return TRUE;
      case IDC_UNINSTALL:
        // The uninstaller keeps the record when it could not remove
        // everything (it says which files remain).
        if (RunUninstaller(window_) && !IsInstalled())
          Ask(window_, IDS_FILES_REMOVED, IDS_SETUP_CAPTION, MB_OK | MB_ICONINFORMATION);
        // Also runs when the uninstaller could not start or left the record in place; the button
        // then stays enabled for another try.
        UpdateUninstallButton();
        return TRUE;
    }
    return FALSE;
  }
};

class ComponentsDialog : public SetupDialog {
 public:
  using SetupDialog::SetupDialog;

 private:
  // IDC_EXPORT_PLUGIN has the same number, 1001, as IDC_UNINSTALL. They belong to different
  // dialogs, so each OnCommand meets just its own.
  static constexpr int kComponentBoxes[] = {IDC_EXPORT_PLUGIN, IDC_FORMAT_PLUGIN, IDC_FILTER_PLUGIN};

  bool Ticked(int box) const { return IsDlgButtonChecked(window_, box) == BST_CHECKED; }

  BOOL OnInit() override {
    for (int box : kComponentBoxes) CheckDlgButton(window_, box, BST_CHECKED);
    const std::string folder = FindPluginFolder(SystemHostFolderOps());
    if (!folder.empty()) {
      SetDlgItemTextA(window_, IDC_FOLDER, folder.c_str());
    } else {
      SetDlgItemTextA(window_, IDC_FOLDER, "C:\\");
      SetDlgItemTextA(window_, IDC_FOLDER_HINT, LoadText(IDS_NO_HOST_HINT).c_str());
    }
    return TRUE;
  }

  // At least one component stays selected: the export module.
  void KeepOneComponent() {
    // Clearing the last ticked box ends up ticking the export box, even if that is the one just
    // cleared.
    for (int box : kComponentBoxes)
      if (Ticked(box)) return;
    CheckDlgButton(window_, IDC_EXPORT_PLUGIN, BST_CHECKED);
  }

  // A "Setup error" box: the text, then the folder it is about.
  void ShowError(UINT text, const std::string& folder) {
    const std::string message = LoadText(text) + WrapPath(folder);
    MessageBoxA(window_, message.c_str(), LoadText(IDS_SETUP_ERROR_CAPTION).c_str(), MB_OK | MB_ICONERROR);
  }

  // Checks the folder, creates it if the user agrees, installs, and then settles the journal with
  // a keep or an undo. The dialog ends only after KeepInstallation; on the other paths it stays
  // open, so the user can change the entry and press OK again.
  void OnOk() {
    char text[kMaxPath] = {};
    GetDlgItemTextA(window_, IDC_FOLDER, text, sizeof text);
    const std::string folder = TrimBlanks(text);
    // A relative folder would be found from whatever folder the setup and
    // later the uninstaller happen to run in.
    if (!IsAbsolutePath(folder)) {
      ShowError(IDS_FOLDER_NOT_ABSOLUTE, folder);
      return;
    }
    if (!IsFolder(folder)) {
      // Declining leaves the disk and the journal as they were.
      if (Ask(window_, IDS_CREATE_FOLDER, IDS_SETUP_CAPTION, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
      std::vector<std::string> created;
      const bool madeIt = CreateFolderPath(folder, DiskFolderOps(), &created);
      // Handed over before madeIt is looked at: if C:\A was made but C:\A\B failed, the undo below
      // must know of C:\A to remove it.
      context_.installer->FoldersCreated(created);
      if (!madeIt) {
        context_.installer->UndoInstallation();  // the levels made before the failure
        ShowError(IDS_CANNOT_CREATE_FOLDER, folder);
        return;
      }
    }
    Components components;
    components.format = Ticked(IDC_FORMAT_PLUGIN);
    components.exportPlugin = Ticked(IDC_EXPORT_PLUGIN);
    components.filter = Ticked(IDC_FILTER_PLUGIN);
    // An installation aborted at a failed copy is undone already; one whose
    // failures the user does not accept is undone now.
    Installer& installer = *context_.installer;
    // Until one of the calls below settles it, an installation with failures can still be taken
    // back completely or accepted as it is, which is why the question comes before
    // KeepInstallation.
    switch (installer.InstallFiles(window_, folder, components)) {
      case InstallOutcome::kComplete:
        installer.KeepInstallation();
        EndDialog(window_, IDOK);
        break;
      case InstallOutcome::kFailed:
        if (Ask(window_, IDS_IGNORE_ERRORS, IDS_SETUP_CAPTION, MB_YESNO | MB_ICONQUESTION) == IDYES) {
          installer.KeepInstallation();
          EndDialog(window_, IDOK);
        } else {
          installer.UndoInstallation();
        }
        break;
      case InstallOutcome::kAborted:
        break;
    }
  }

  BOOL OnCommand(WORD id, WORD code) override {
    switch (id) {
      case IDC_EXPORT_PLUGIN:
      case IDC_FORMAT_PLUGIN:
      case IDC_FILTER_PLUGIN:
        // Other notifications from the boxes count as handled but change nothing.
        if (code == BN_CLICKED) KeepOneComponent();
        return TRUE;
      case IDC_BROWSE: {
        const std::string folder = BrowseForFolder(window_, LoadText(IDS_BROWSE_TITLE));
        // A cancelled picker returns "", and the folder entered so far stays.
        if (!folder.empty()) SetDlgItemTextA(window_, IDC_FOLDER, folder.c_str());
        return TRUE;
      }
      case IDOK:
        OnOk();
        return TRUE;
      case IDCANCEL:
        EndDialog(window_, kCancelled);
        return TRUE;
      case IDHELP:
        ShowHelpContents(window_, context_);
        return TRUE;
      case IDC_LICENSE:
        ShowHelpContext(window_, context_, IDH_LICENSE);
        return TRUE;
    }
    return FALSE;
  }
};

class CompletionDialog : public SetupDialog {
 public:
  using SetupDialog::SetupDialog;

 private:
  BOOL OnInit() override { return TRUE; }
  BOOL OnCommand(WORD id, WORD) override {
    switch (id) {
      case IDC_LICENSE:
        ShowHelpContext(window_, context_, IDH_LICENSE);
        return TRUE;
      // Both buttons end the dialog alike; nothing is left to cancel, and RunSetup does not look
      // at the result.
      case IDCANCEL:
      case IDOK:
        EndDialog(window_, kCancelled);
        return TRUE;
    }
    return FALSE;
  }
};

// Names the copy in the setup folder, not the installed one, so help and license can be read
// before anything is installed. The parts are joined as they are, which relies on the folder's
// trailing backslash.
std::string HelpFile(const SetupContext& context) {
  return context.setupFolder + context.installer->FileName(IDS_FILE_HELP);
}

}  // namespace

INT_PTR RunWelcomeDialog(HWND owner, SetupContext& context) {
  WelcomeDialog dialog(context);
  return dialog.Run(owner, IDD_WELCOME, IDS_WELCOME_TITLE);
}

INT_PTR RunComponentsDialog(HWND owner, SetupContext& context) {
  ComponentsDialog dialog(context);
  return dialog.Run(owner, IDD_COMPONENTS, IDS_COMPONENTS_TITLE);
}

INT_PTR RunCompletionDialog(HWND owner, SetupContext& context) {
  CompletionDialog dialog(context);
  return dialog.Run(owner, IDD_COMPLETE, IDS_COMPLETE_TITLE);
}

void ShowHelpContents(HWND owner, const SetupContext& context) {
  WinHelpA(owner, HelpFile(context).c_str(), HELP_CONTENTS, 0);
}

void ShowHelpContext(HWND owner, const SetupContext& context, DWORD helpContext) {
  WinHelpA(owner, HelpFile(context).c_str(), HELP_CONTEXT, helpContext);
}

std::string BrowseForFolder(HWND owner, const std::string& title) {
  BROWSEINFOA browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = title.c_str();
  // Limits the choice to folders of the file system, since virtual ones have no path to install
  // into.
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (!chosen) return std::string();
  char path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListA(chosen, path) != FALSE;
  // The item list belongs to the caller and is freed whether or not it gave a path; path already
  // holds its own copy of the text.
  CoTaskMemFree(chosen);
  return ok ? std::string(path) : std::string();
}

}  // namespace setup
