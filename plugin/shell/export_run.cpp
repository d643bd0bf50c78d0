// The export run. Not written yet: the start selector acquires nothing,
// writes nothing and succeeds.
#include "shell/export_run.h"

namespace shell {

void StartRun() {}

}  // namespace shell
