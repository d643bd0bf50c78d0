// The selector sequences of the three kinds, and the output file the host
// opens around the format kind's write phase.
#include "host_session.h"

#include "session_log_text.h"

namespace testhost {
namespace {

constexpr int kMaxContinueCalls = 1000;

}  // namespace

bool HostSession::RequestPending() {
  if (plugin_.kind == host::kKindFilter) {
    return !EmptyRect(filter_.inRect) || !EmptyRect(filter_.outRect) || !EmptyRect(filter_.maskRect);
  }
  if (plugin_.kind == host::kKindFormat) return format_.data != nullptr;
  return !EmptyRect(export_.theRect);
}

int16_t HostSession::RunPhase(int16_t prepare, int16_t start, int16_t next, int16_t finish) {
  int16_t result = Call(prepare);
  if (result != 0) return result;
  result = Call(start);
  if (result != 0) return result;
  for (int i = 0; i < kMaxContinueCalls && RequestPending(); ++i) {
    result = Call(next);
    if (result != 0) return result;
  }
  if (RequestPending()) log_ << "warning: the module kept requesting data" << std::endl;
  return Call(finish);
}

int16_t HostSession::RunSequence() {
  if (plugin_.kind == host::kKindExport) {
    return RunPhase(host::kExportPrepare, host::kExportStart, host::kExportContinue,
                    host::kExportFinish);
  }
  if (plugin_.kind == host::kKindFilter) {
    int16_t result = Call(host::kFilterParameters);
    if (result != 0) return result;
    return RunPhase(host::kFilterPrepare, host::kFilterStart, host::kFilterContinue,
                    host::kFilterFinish);
  }
  int16_t result = RunPhase(host::kFormatOptionsPrepare, host::kFormatOptionsStart,
                            host::kFormatOptionsContinue, host::kFormatOptionsFinish);
  if (result == 0) {
    result = RunPhase(host::kFormatEstimatePrepare, host::kFormatEstimateStart,
                      host::kFormatEstimateContinue, host::kFormatEstimateFinish);
    log_ << "estimate minDataBytes=" << format_.minDataBytes
         << " maxDataBytes=" << format_.maxDataBytes << std::endl;
  }
  bool writing = result == 0;
  if (writing) {
    result = RunPhase(host::kFormatWritePrepare, host::kFormatWriteStart,
                      host::kFormatWriteContinue, host::kFormatWriteFinish);
  }
  CloseOutputFile();
  // Like a host, keep no file of a save that did not complete.
  if (writing && result != 0 && fileSpec_.path[0] && DeleteFileA(fileSpec_.path)) {
    log_ << "output file removed (the save did not complete)" << std::endl;
  }
  return result;
}

// The format kind writes into a file the host creates before the write
// phase and closes after it.
void HostSession::OpenOutputFile() {
  if (format_.dataFork != HFILE_ERROR || !fileSpec_.path[0]) return;
  format_.dataFork = _lcreat(fileSpec_.path, 0);
  log_ << "output file=" << Quoted(fileSpec_.path, sizeof fileSpec_.path)
       << " dataFork=" << (format_.dataFork == HFILE_ERROR ? "failed" : "open") << std::endl;
}

void HostSession::CloseOutputFile() {
  if (format_.dataFork == HFILE_ERROR) return;
  _lclose(format_.dataFork);
  format_.dataFork = HFILE_ERROR;
}

}  // namespace testhost
