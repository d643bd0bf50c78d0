// The error codes the test host's callbacks answer with, as a host's are.
#pragma once

#include "shell/host_api.h"

namespace testhost {

constexpr host::Result kHostBadRequest = -50;   // a request outside the image or the map
constexpr host::Result kHostNoMemory = -108;
constexpr host::Result kHostWrongType = -1700;  // descriptor item of another type
constexpr host::Result kHostNoProperty = -1;    // property not offered

}  // namespace testhost
