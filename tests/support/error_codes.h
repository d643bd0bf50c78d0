// The code of the library exception a call throws, or 0 when it throws none.
#pragma once

#include <functional>

#include "ombjplug/errors.h"

namespace omb_test {

inline int LibraryErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TOBError& e) {
    return e.code;
  }
  return 0;
}

inline int StreamErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TStreamError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace omb_test
