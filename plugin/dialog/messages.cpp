// Message boxes with texts from the module's string table.
#include "dialog/messages.h"

#include <windows.h>

#include "shell/module.h"

namespace dialog {

int ShowStringMessage(unsigned textId, unsigned captionId, unsigned style) {
  char text[256] = {};
  char caption[128] = {};
  LoadStringA(shell::ModuleInstance(), textId, text, sizeof text);
  LoadStringA(shell::ModuleInstance(), captionId, caption, sizeof caption);
  return MessageBoxA(GetActiveWindow(), text, caption, style);
}

}  // namespace dialog
