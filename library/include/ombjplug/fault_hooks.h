// Fault injection of the library's platform layer, exported so that a test
// program can make the library's allocations or file writes fail inside a
// process it does not link against (a host running a plug-in module finds
// these by name in the loaded ombjplug.dll). Nothing in the package calls them.
#pragma once

#include <cstdint>

#include "ombjplug/export.h"

extern "C" {
// The allocation after `after` further successful ones fails; -1 disables.
OMBJ_API void OMBJ_CDECL OmbjFailAllocationAfter(int after);
// A full disk after `bytes` more bytes of file writes; -1 disables.
OMBJ_API void OMBJ_CDECL OmbjFailFileWritesAfter(int64_t bytes);
}

// The names a test program looks up.
constexpr const char* kOmbjFailAllocationAfterName = "OmbjFailAllocationAfter";
constexpr const char* kOmbjFailFileWritesAfterName = "OmbjFailFileWritesAfter";
