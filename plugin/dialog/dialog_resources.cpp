#include "dialog/dialog_resources.h"

#include "shell/module.h"

namespace dialog {

const DLGTEMPLATE* LoadDialogTemplate(int number) {
  HINSTANCE module = shell::ModuleInstance();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(number), reinterpret_cast<LPCSTR>(RT_DIALOG));
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

void LoadModuleString(UINT id, char* text, int size) {
  if (size <= 0) return;
  text[0] = '\0';
  LoadStringA(shell::ModuleInstance(), id, text, size);
}

}  // namespace dialog
