// Access to the parameter record of the current call (globals->hostRecord)
// for the parts of the shell that work the same on the three record types.
#pragma once

#include "shell/globals.h"
#include "shell/host_api.h"
#include "shell/module.h"

namespace shell {

// Calls visit with the record of the given kind, typed.
template <class Visit>
decltype(auto) VisitRecord(ModuleKind kind, void* record, Visit&& visit) {
  switch (kind) {
    case ModuleKind::kFilter:
      return visit(*static_cast<host::FilterRecord*>(record));
    case ModuleKind::kFormat:
      return visit(*static_cast<host::FormatRecord*>(record));
    case ModuleKind::kExport:
    default:
      return visit(*static_cast<host::ExportRecord*>(record));
  }
}

template <class Visit>
decltype(auto) VisitCurrentRecord(Visit&& visit) {
  return VisitRecord(moduleKind, globals->hostRecord, static_cast<Visit&&>(visit));
}

inline host::HandleProcs* CurrentHandleProcs() {
  if (!globals->hostRecord) return nullptr;
  return VisitCurrentRecord([](auto& record) { return record.handleProcs; });
}

inline host::DescriptorParameters* CurrentDescriptorParameters() {
  if (!globals->hostRecord) return nullptr;
  return VisitCurrentRecord([](auto& record) { return record.descriptorParameters; });
}

}  // namespace shell
