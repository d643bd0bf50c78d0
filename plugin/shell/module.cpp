// The module's kind and instance.
#include "shell/module.h"

// Provided by the linker for every image: its load address is its instance.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace shell {

ModuleKind moduleKind = ModuleKind::kExport;

HINSTANCE ModuleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

}  // namespace shell
