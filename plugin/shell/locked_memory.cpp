// Locked movable global-memory blocks.
#include "shell/locked_memory.h"

#include <windows.h>

namespace shell {

// Hands out global memory by its locked address alone; freeing recovers the handle from that
// address, so FreeLocked needs the very pointer AllocateLocked returned.
void* AllocateLocked(size_t bytes, bool zeroed) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | (zeroed ? GMEM_ZEROINIT : 0), bytes);
  if (!block) return nullptr;
  void* address = GlobalLock(block);
  if (!address) GlobalFree(block);
  return address;
}

void FreeLocked(void* address) {
  if (!address) return;
  HGLOBAL block = GlobalHandle(address);
  GlobalUnlock(block);
  GlobalFree(block);
}

}  // namespace shell
