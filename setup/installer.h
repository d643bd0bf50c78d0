// What the setup program does to the system: checks the package's files,
// copies them, records the installation and runs the uninstaller. The
// questions and messages go through InstallerUi, so the same code runs under
// the dialogs and under tests.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "install_journal.h"

namespace setup {

// The messages of an installation, shown over `owner` (the dialog that
// started it).
struct InstallerUi {
  // A copy failed: IDABORT, IDRETRY or IDIGNORE.
  std::function<int(HWND owner, const std::string& target)> copyFailed;
  // "AppPath" could not be written.
  std::function<void(HWND owner)> registryDenied;
};

// How InstallFiles ended: every step done; done with failures the user may
// accept (KeepInstallation) or decline (UndoInstallation); or aborted by the
// user at a failed copy, and already undone.
enum class InstallOutcome { kComplete, kFailed, kAborted };

struct Components {
  bool format = true;
  bool exportPlugin = true;
  bool filter = true;
};

class Installer {
 public:
  // Files are named by the string table of `resources` (the setup program);
  // they are taken from `setupFolder` (with a trailing backslash).
  Installer(HMODULE resources, std::string setupFolder, InstallerUi ui);

  // Every file of the package's file table, by string id.
  static const std::vector<UINT>& PackageFiles();
  std::string FileName(UINT id) const;

  // True when every file of the table exists in the setup folder.
  bool CheckComponents() const;
  // Folders the setup created for the coming installation, parents first:
  // they go again with an installation that is undone or left them empty.
  void FoldersCreated(const std::vector<std::string>& folders) { journal_.FoldersCreated(folders); }
  // Copies the chosen modules into `folder` (as entered, trimmed) and the
  // rest into the system folder, records the installation. Every change is
  // journaled until KeepInstallation or UndoInstallation.
  InstallOutcome InstallFiles(HWND owner, const std::string& folder, const Components& components);
  void KeepInstallation() { journal_.Keep(); }
  void UndoInstallation() { journal_.Undo(); }

 private:
  enum class CopyResult { kCopied, kSkipped, kAborted };

  // Copies the setup information file into the Windows "inf" folder and
  // writes the Uninstall values.
  CopyResult RegisterUninstaller(HWND owner, bool* ok);
  CopyResult CopyPackageFile(HWND owner, UINT id, const std::string& targetFolder);
  CopyResult CopyWithRetry(HWND owner, const std::string& source, const std::string& target);
  // Records the files copied (with those of an earlier installation into
  // the same folders) and "AppPath"; false when the registry refused.
  bool RecordInstallation(const std::string& folder);

  std::vector<std::string> copied_;  // full paths, by this installation
  InstallJournal journal_;

  HMODULE resources_;
  std::string setupFolder_;
  InstallerUi ui_;
};

// True when the installation record ("AppPath") can be read.
bool IsInstalled();
// Starts the registered uninstall command with `owner` for its boxes and
// waits for it to end, handling `owner`'s messages meanwhile (the window is
// disabled while it waits); false when it is not registered or cannot be
// started.
bool RunUninstaller(HWND owner);

}  // namespace setup
