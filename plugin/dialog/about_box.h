// The about box (dialog 110): the logo and the version text. A left click
// anywhere in it, closing it, Enter or Escape ends it.
#pragma once

namespace dialog {

// Runs the box modally, owned by the active window. Returns IDOK when it
// was shown and ended, -1 when it could not be created.
int ShowAboutBox();

// The about selector of every module: shows the box; when it cannot be
// shown, the call's result tells the host that the module ran out of
// resources (-108) instead of claiming success.
void RunAboutSelector();

}  // namespace dialog
