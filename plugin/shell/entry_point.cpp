// ENTRYPOINT's steps, in order:
//  1. first call (empty data slot, or a value that is no globals handle of
//     ours): zeroed globals, a new globals handle in the slot holding them
//     (no handle: -108);
//  2. the handle's block becomes the module's globals;
//  3. every selector but about refuses an indexed-colour image with -50,
//     leaving the handle as it was;
//  4. hostRecord, result 0 and hostKnown for this call;
//  5. a module that serves only known hosts returns here, untouched, under
//     any other host;
//  6. the module's selector table;
//  7. the call's result to the host, the globals back into the handle.
#include "shell/entry_point.h"

#include <cstring>

#include "shell/failure_codes.h"
#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell/host_identity.h"
#include "shell/host_record.h"

namespace shell {
namespace {

int16_t ImageModeOf(ModuleKind kind, void* record) {
  return VisitRecord(kind, record, [](auto& typed) { return typed.imageMode; });
}

// Runs the selector; a failure that escapes it becomes the call's result.
void DispatchGuarded(const ModuleDescription& module, int16_t selector) {
  try {
    module.dispatch(selector);
  } catch (...) {
    globals->result = UnreportedFailureResult(CurrentFailureCode());
  }
}

bool IdentifyHostGuarded() {
  try {
    return IdentifyHost();
  } catch (...) {
    return false;
  }
}

}  // namespace

void EntryPoint(const ModuleDescription& module, int16_t selector, void* record, intptr_t* data,
                int16_t* result) {
  if (!result) return;
  if (!data) {
    *result = host::kResultOutOfMemory;
    return;
  }
  moduleKind = module.kind;

  TPluginGlobals* kept = *data ? GlobalsBlockOf(*data) : nullptr;
  if (!kept) {
    // An empty slot, or a value that is no globals handle of ours: the
    // module starts afresh in a handle of its own.
    std::memset(globals, 0, sizeof(TPluginGlobals));
    const intptr_t handle = AllocateGlobalsHandle();
    if (handle) kept = GlobalsBlockOf(handle);
    if (!kept) {
      *result = host::kResultOutOfMemory;
      return;
    }
    *data = handle;
    std::memcpy(kept, globals, sizeof(TPluginGlobals));
  }
  std::memcpy(globals, kept, sizeof(TPluginGlobals));

  if (selector != host::kSelectorAbout) {
    if (!record || ImageModeOf(module.kind, record) == host::kModeIndexedColor) {
      *result = host::kResultBadMode;
      return;
    }
  }

  globals->hostRecord = record;
  globals->result = host::kResultOk;
  globals->hostKnown = IdentifyHostGuarded() ? 1 : 0;

  if (!module.servesUnknownHosts && !globals->hostKnown) return;

  DispatchGuarded(module, selector);

  *result = globals->result;
  std::memcpy(kept, globals, sizeof(TPluginGlobals));
}

}  // namespace shell
