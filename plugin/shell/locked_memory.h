// Movable global-memory blocks kept locked while in use, the form of every
// large block the modules hand around: the address is found again from its
// block by the system's handle lookup.
#pragma once

#include <cstddef>

namespace shell {

// A new movable block of bytes, locked; zero-filled when asked. Null on failure.
void* AllocateLocked(size_t bytes, bool zeroed);
// Unlocks and frees a block from AllocateLocked; null is ignored.
void FreeLocked(void* address);

}  // namespace shell
