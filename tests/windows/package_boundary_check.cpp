// Exceptions of the library caught in its caller, with the runtime the
// package ships (package_test.py runs this program among the package's DLLs).
// A plain program: GoogleTest needs the posix thread model's runtime, which
// the package does not carry.
#include <cstdio>

#include "ombjplug/ombjplug.h"

namespace {

bool CatchesLibraryError() {
  try {
    CreateDIB(-1, 1, 24, 0, 0, 0);
  } catch (const TOBError& e) {
    return e.code == 1005;
  }
  return false;
}

bool CatchesStreamError() {
  try {
    TFileStream f("missing-folder-for-boundary-check/x.bin", TFileStream::kRead);
  } catch (const TStreamError& e) {
    return e.code == 2003;
  }
  return false;
}

}  // namespace

int main() {
  const bool library = CatchesLibraryError();
  const bool stream = CatchesStreamError();
  std::printf("TOBError 1005 caught: %s\nTStreamError 2003 caught: %s\n", library ? "yes" : "no",
              stream ? "yes" : "no");
  return library && stream ? 0 : 1;
}
