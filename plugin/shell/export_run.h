// The export run: the export module's start selector does the whole job in
// one call (acquire the image, dialog or script values, choose the file,
// write image and thumbnail, record, store the settings).
#pragma once

namespace shell {

// Works on globals->hostRecord (an ExportRecord); leaves its outcome in
// globals->result.
void StartRun();

}  // namespace shell
