// OmbJPEGi, the format module (write only): about, options start, estimate
// start and write start; every other selector does nothing. Under a host it
// does not recognise it serves no selector at all.
#include "dialog/about_box.h"
#include "format/format_run.h"
#include "shell/entry_point.h"

namespace {

void DispatchFormat(int16_t selector) {
  switch (selector) {
    case host::kSelectorAbout:
      dialog::RunAboutSelector();
      break;
    case host::kFormatOptionsStart:
      format::OptionsStart();
      break;
    case host::kFormatEstimateStart:
      format::EstimateStart();
      break;
    case host::kFormatWriteStart:
      format::WriteStart();
      break;
    default:
      break;
  }
}

constexpr shell::ModuleDescription kFormatModule{shell::ModuleKind::kFormat, false,
                                                 DispatchFormat};

}  // namespace

extern "C" void HOST_API ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                    int16_t* result) {
  shell::EntryPoint(kFormatModule, selector, record, data, result);
}
