// How the test host's log writes rectangles and strings.
#pragma once

#include <cstddef>
#include <string>

#include "shell/host_api.h"

namespace testhost {

// top,left,bottom,right
std::string RectText(const host::Rect& rect);

// In double quotes, with quotes, backslashes and line breaks escaped; at
// most length characters, up to the first NUL.
std::string Quoted(const char* text, size_t length);

}  // namespace testhost
