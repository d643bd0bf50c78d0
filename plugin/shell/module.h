// What distinguishes the three modules for the shared shell: the plug-in
// kind (and with it the record type), the selector table and whether the
// module serves hosts it does not recognise. Also the module's own instance,
// from which every dialog, string and cursor is loaded.
#pragma once

#include <cstdint>

#include <windows.h>

namespace shell {

enum class ModuleKind { kExport, kFilter, kFormat };

struct ModuleDescription {
  ModuleKind kind;
  // False: under an unidentified host no selector is served and the host's
  // result is left as it was (the format module).
  bool servesUnknownHosts;
  // Runs one selector on the current record; leaves its outcome in
  // globals->result. May throw; the entry point maps what escapes.
  void (*dispatch)(int16_t selector);
};

// The kind of the module whose call is in progress (set by the entry point).
extern ModuleKind moduleKind;

// The instance of the module (or program) this code is linked into.
HINSTANCE ModuleInstance();

}  // namespace shell
