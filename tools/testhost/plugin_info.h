// What the test host reads of a module before it calls it: the plug-in
// property list (kind, name, entry point), and the names of the selectors
// its log uses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "shell/host_api.h"

namespace testhost {

struct PluginInfo {
  host::FourCharCode kind = 0;
  std::string name;
  std::string entryPoint;
};

// Reads the plug-in property list of a loaded module: kind, name, entry
// point. False with a reason when it is missing or malformed.
bool ReadPluginInfo(HMODULE module, PluginInfo* info, std::string* error);

const char* SelectorName(host::FourCharCode kind, int16_t selector);

}  // namespace testhost
