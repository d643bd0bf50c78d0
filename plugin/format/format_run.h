// The format module's selectors: the options call takes the file name the
// host chose, the estimate call sizes the file, the write call runs the
// export into the file the host opened.
#pragma once

namespace format {

// Each works on globals->hostRecord (a FormatRecord).
void OptionsStart();
void EstimateStart();
void WriteStart();

}  // namespace format
