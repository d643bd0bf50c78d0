/*
 * Rethrows the exception in flight to sort it into one integer code, from which the other
 * functions pick the user's message and the host's result.
 */
#include "shell/failure_codes.h"

#include <new>

#include "ombjplug/errors.h"
#include "resources/resource_ids.h"

namespace shell {

int CurrentFailureCode() {
  try {
    // With no exception in flight this ends in std::terminate, which the catch-all below cannot
    // stop.
    throw;
  } catch (const TOBError& error) {
    return error.code;
  } catch (const TStreamError& error) {
    return error.code == ombj::kStreamNoMemory ? ombj::kErrNoMemory : ombj::kErrWriteFailed;
  } catch (int code) {
    return code;
  } catch (const std::bad_alloc&) {
    return ombj::kErrNoMemory;
  } catch (...) {
    return kErrInternal;
  }
}

unsigned FailureMessage(int code) {
  switch (code) {
    case ombj::kErrUnsupportedFormat:
      return IDS_UNSUPPORTED_FORMAT;
    case ombj::kErrNoMemory:
      return IDS_NO_MEMORY;
    case kErrInternal:
      return IDS_INTERNAL_ERROR;
    default:
      // Callers treat 0 differently: ReportDialogFailure stays quiet, RunExport shows the internal
      // error.
      return 0;
  }
}

host::Result UnreportedFailureResult(int code) {
  return code == ombj::kErrNoMemory ? host::kResultOutOfMemory : host::kResultUnexpected;
}

}  // namespace shell
