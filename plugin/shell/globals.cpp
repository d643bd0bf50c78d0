// The module-wide globals block and the handle that keeps it between calls.
#include "shell/globals.h"

#include "shell/locked_memory.h"

namespace shell {
namespace {

TPluginGlobals moduleGlobals;

}  // namespace

TPluginGlobals* globals = &moduleGlobals;

intptr_t AllocateGlobalsHandle() {
  static_assert(sizeof(void*) == sizeof(uint32_t), "the handle layout has 32-bit words");
  auto* words = static_cast<uint32_t*>(AllocateLocked(2 * sizeof(uint32_t), true));
  if (!words) return 0;
  void* data = AllocateLocked(sizeof(TPluginGlobals), true);
  if (!data) {
    FreeLocked(words);
    return 0;
  }
  words[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
  words[1] = kGlobalsHandleTag;
  return reinterpret_cast<intptr_t>(words);
}

// The system's handle lookup answers for any value without touching memory
// that is not a global block (it guards its own reads), so nothing is read
// through a value before the lookup has found a block of at least `bytes`.
bool IsGlobalBlockOfAtLeast(uintptr_t address, SIZE_T bytes) {
  if (address == 0) return false;
  HGLOBAL block = GlobalHandle(reinterpret_cast<const void*>(address));
  return block && GlobalSize(block) >= bytes;
}

TPluginGlobals* GlobalsBlockOf(intptr_t globalsHandle) {
  const auto address = static_cast<uintptr_t>(globalsHandle);
  if (!IsGlobalBlockOfAtLeast(address, 2 * sizeof(uint32_t))) return nullptr;
  const auto* words = reinterpret_cast<const uint32_t*>(address);
  if (words[1] != kGlobalsHandleTag) return nullptr;
  if (!IsGlobalBlockOfAtLeast(words[0], sizeof(TPluginGlobals))) return nullptr;
  return reinterpret_cast<TPluginGlobals*>(static_cast<uintptr_t>(words[0]));
}

}  // namespace shell
