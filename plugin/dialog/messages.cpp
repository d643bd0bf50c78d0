#include "dialog/messages.h"

#include "dialog/dialog_resources.h"

namespace dialog {

int ShowStringMessage(UINT textId, UINT captionId, UINT style) {
  char text[256];
  char caption[128];
  LoadModuleString(textId, text, sizeof text);
  LoadModuleString(captionId, caption, sizeof caption);
  return MessageBoxA(GetActiveWindow(), text, caption, style);
}

}  // namespace dialog
