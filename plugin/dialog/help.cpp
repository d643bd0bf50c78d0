/*
 * Finds the help file and passes requests on to the system's help viewer. Contents and numbered
 * contexts go through Ask, control topics through OnHelpInfo. Each request looks the file up
 * again, in the system folder first, so a file installed or removed meanwhile is noticed.
 */
#include "dialog/help.h"

#include <string>

#include "ombjplug/config_param.h"

namespace dialog {
namespace {

constexpr char kHelpFile[] = "Ombrel.hlp";

std::string InFolder(UINT (WINAPI* folderOf)(LPSTR, UINT)) {
  char folder[MAX_PATH];
  const UINT length = folderOf(folder, sizeof folder);
  // Zero is a failure; when the buffer is too small the call returns the size it needs instead.
  if (length == 0 || length >= sizeof folder) return std::string();
  std::string path(folder, length);
  if (path.back() != '\\') path += '\\';
  path += kHelpFile;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
  return path;
}

// The installed help file, or "" when there is none.
std::string InstalledHelpFile() {
  std::string path = InFolder(GetSystemDirectoryA);
  if (path.empty()) path = InFolder(GetWindowsDirectoryA);
  return path;
}

void Ask(HWND owner, UINT command, ULONG_PTR data) {
  const std::string file = InstalledHelpFile();
  if (file.empty()) {
    MessageBeep(MB_ICONASTERISK);
    return;
  }
  WinHelpA(owner, file.c_str(), command, data);
}

}  // namespace

void ShowHelpContents(HWND owner) { Ask(owner, HELP_CONTENTS, 0); }

void ShowHelpContext(HWND owner, DWORD context) { Ask(owner, HELP_CONTEXT, context); }

void ShowControlHelp(HELPINFO* info) {
  if (!info) return;
  if (InstalledHelpFile().empty()) {
    MessageBeep(MB_ICONASTERISK);
    return;
  }
  OnHelpInfo(info);
}

}  // namespace dialog
