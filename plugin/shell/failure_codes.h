// The one table from failures to codes, messages and host results, for the
// entry point, the dialog's caller and the run. Everything a module can
// meet is one of the library's TOBError, TStreamError or bare int (the
// Huffman table builder), std::bad_alloc, or something none of them names:
// an internal failure of the module.
#pragma once

#include "shell/host_api.h"

namespace shell {

// Not a library code: an exception of a kind the library does not define.
constexpr int kErrInternal = 1099;

// The code of the failure being handled; call only inside a catch block.
// TOBError and a bare int: their code; TStreamError: 1005 when memory
// could not be had, else 1004 (writing failed); std::bad_alloc: 1005;
// anything else: kErrInternal.
int CurrentFailureCode();

// The string shown for a failure of a run with that code, 0 for none (a
// cancelled preview): 1002 unsupported format, 1005 no memory,
// kErrInternal the internal error.
unsigned FailureMessage(int code);

// What the host gets for a failure that nothing in the call reported:
// out of memory for 1005, else the unexpected result.
host::Result UnreportedFailureResult(int code);

}  // namespace shell
