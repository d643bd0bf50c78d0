// OmbJPEGe, the export module: about, the start selector runs the whole
// export, continue ends it; every other selector does nothing.
#include "dialog/about_box.h"
#include "shell/entry_point.h"
#include "shell/export_run.h"
#include "shell/globals.h"

namespace {

void DispatchExport(int16_t selector) {
  switch (selector) {
    case host::kSelectorAbout:
      dialog::RunAboutSelector();
      break;
    case host::kExportStart:
      shell::StartRun();
      break;
    case host::kExportContinue:
      shell::EmptyRect(static_cast<host::ExportRecord*>(shell::globals->hostRecord)->theRect);
      break;
    default:
      break;
  }
}

constexpr shell::ModuleDescription kExportModule{shell::ModuleKind::kExport, true,
                                                 DispatchExport};

}  // namespace

extern "C" void HOST_API ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                    int16_t* result) {
  shell::EntryPoint(kExportModule, selector, record, data, result);
}
