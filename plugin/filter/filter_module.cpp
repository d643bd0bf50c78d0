// OmbJPEGf, the filter module: about, the start selector runs the whole
// export, continue ends it, parameters, prepare and finish do nothing; any
// other selector is refused.
#include "dialog/about_box.h"
#include "filter/filter_run.h"
#include "shell/entry_point.h"
#include "shell/globals.h"

namespace {

void DispatchFilter(int16_t selector) {
  switch (selector) {
    case host::kSelectorAbout:
      dialog::RunAboutSelector();
      break;
    case host::kFilterStart:
      filter::StartFilterRun();
      break;
    case host::kFilterContinue:
      shell::EmptyRect(static_cast<host::FilterRecord*>(shell::globals->hostRecord)->inRect);
      break;
    case host::kFilterParameters:
    case host::kFilterPrepare:
    case host::kFilterFinish:
      break;
    default:
      shell::globals->result = host::kResultBadSelector;
      break;
  }
}

constexpr shell::ModuleDescription kFilterModule{shell::ModuleKind::kFilter, true,
                                                 DispatchFilter};

}  // namespace

extern "C" void HOST_API ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                    int16_t* result) {
  shell::EntryPoint(kFilterModule, selector, record, data, result);
}
