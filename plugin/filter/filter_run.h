// The filter module's run: the export run over the filter record, reading
// the whole image and never changing the host's document.
#pragma once

namespace filter {

// Works on globals->hostRecord (a FilterRecord); leaves its outcome in
// globals->result.
void StartFilterRun();

}  // namespace filter
