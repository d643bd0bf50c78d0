// The filter run: the export run over the filter record. It requests the
// whole image whatever the selection, never an output or mask area (so the
// document stays as it was), names the output after the document's title
// and never records a thumbnail request.
#include "filter/filter_run.h"

#include <cstring>
#include <string>

#include "ombjplug/ombjplug.h"
#include "shell/entry_point.h"
#include "shell/export_run.h"
#include "shell/globals.h"
#include "shell/host_handles.h"
#include "shell/image_dib.h"
#include "shell/output_choice.h"

namespace filter {
namespace {

host::FilterRecord& Record() {
  return *static_cast<host::FilterRecord*>(shell::globals->hostRecord);
}

BITMAPINFOHEADER* AcquireFilterImage() {
  host::FilterRecord& record = Record();
  BITMAPINFOHEADER* dib = shell::NewImageDib(record.imageMode, record.imageSize);
  const int bits = shell::BitsForMode(record.imageMode);
  record.inLoPlane = 0;
  record.inHiPlane = static_cast<int16_t>(bits / 8 - 1);
  record.inRect = host::Rect{0, 0, record.imageSize.height, record.imageSize.width};
  shell::globals->result = record.advanceState();
  shell::EmptyRect(record.inRect);
  shell::EmptyRect(record.outRect);
  shell::EmptyRect(record.maskRect);
  if (shell::globals->result != host::kResultOk || !record.inData) {
    FreeDIB(dib);
    ombj::ThrowError(shell::kErrAdvanceStateFailed);
  }
  shell::FillDibFromHostRows(dib, record.inData, record.inRowBytes);
  return dib;
}

// The acquisition emptied every rectangle; the run touches none.
void LeaveRequest() {}

bool PropertySuiteUsable(const host::PropertyProcs* procs) {
  return procs && procs->version == host::kPropertyProcsVersion &&
         procs->numProcs >= host::kPropertyProcsCount && procs->getPropertyProc;
}

// The document's title as a full path (a bare title lies in the current
// folder); empty without the property or handle suite or without a title.
std::string DocumentTitle() {
  host::FilterRecord& record = Record();
  shell::HostHandles handles = shell::CurrentHostHandles();
  if (!PropertySuiteUsable(record.propertyProcs) || !handles.Usable()) return std::string();
  intptr_t simple = 0;
  host::Handle text = nullptr;
  record.propertyProcs->getPropertyProc(host::kPropertySuiteHost, host::kPropertyTitle, 0,
                                        &simple, &text);
  if (!text) return std::string();
  std::string title;
  {
    shell::HostHandleLock lock(handles, text);
    if (lock.address()) {
      const char* chars = static_cast<const char*>(lock.address());
      title.assign(chars, strnlen(chars, static_cast<size_t>(handles.Size(text))));
    }
  }
  handles.Dispose(text);
  return title;
}

bool ChooseFilterOutput() {
  host::PlatformData* platform = Record().platformData;
  return shell::ChooseOutputFile(DocumentTitle(), platform ? platform->hwnd : nullptr);
}

host::ProgressProc FilterProgress() { return Record().progressProc; }

}  // namespace

void StartFilterRun() {
  static const shell::RunVariant kFilter{
      AcquireFilterImage,   LeaveRequest,      ChooseFilterOutput,
      nullptr,              FilterProgress,    host::kResultFilterErrorShown,
      host::kResultOk,      true};
  shell::RunExport(kFilter);
}

}  // namespace filter
