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

TPluginGlobals* GlobalsBlockOf(intptr_t globalsHandle) {
  auto* words = reinterpret_cast<const uint32_t*>(globalsHandle);
  return reinterpret_cast<TPluginGlobals*>(static_cast<uintptr_t>(words[0]));
}

}  // namespace shell
