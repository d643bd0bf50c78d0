// Placeholder until the dialog itself lands: behaves as a dialog the user
// cancelled, so a run that asks for it writes nothing.
#include "dialog/compression_dialog.h"

namespace dialog {

int RunCompressionDialog(BITMAPINFOHEADER*) { return 1; }

}  // namespace dialog
