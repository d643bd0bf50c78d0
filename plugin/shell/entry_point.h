// The body of every module's ENTRYPOINT: globals kept in the host's data
// slot, refusal of indexed colour, host identification and the module's
// selector table. Nothing thrown below it reaches the host.
#pragma once

#include <cstdint>

#include "shell/host_api.h"
#include "shell/module.h"

namespace shell {

// selector, record, data and result as the host passed them to ENTRYPOINT.
void EntryPoint(const ModuleDescription& module, int16_t selector, void* record, intptr_t* data,
                int16_t* result);

// Empties a requested area so that the host delivers nothing more.
inline void EmptyRect(host::Rect& rect) { rect = host::Rect{0, 0, 0, 0}; }

}  // namespace shell

// Each module defines its export with this signature (host::EntryPointProc)
// and forwards to shell::EntryPoint with its description.
extern "C" void HOST_API ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                    int16_t* result);
