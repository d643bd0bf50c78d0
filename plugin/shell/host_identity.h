// Recognising the host application from the InternalName in its
// executable's version information.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shell {

// The host code of the table row whose internal name equals name (ASCII
// letters compared without case), 0 when no row does.
uint32_t HostCodeForInternalName(const wchar_t* name, size_t length);

// Whether the code belongs to one of the host groups the modules accept.
bool IsAcceptedHostCode(uint32_t hostCode);

// Whether the executable that loaded the module is one of the listed hosts.
// Missing or unreadable version information counts as unidentified.
bool IdentifyHost();

}  // namespace shell
