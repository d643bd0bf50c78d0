// The filter run. Not written yet: the start selector acquires nothing,
// writes nothing and succeeds.
#include "filter/filter_run.h"

namespace filter {

void StartFilterRun() {}

}  // namespace filter
