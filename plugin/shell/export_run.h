// The export run: one host call does the whole job (acquire the image,
// dialog or script values, choose the file, write image and thumbnail,
// record, store the settings). The three modules run the same sequence and
// differ only in what RunVariant describes.
#pragma once

#include <cstdint>

#include "ombjplug/win_types.h"
#include "shell/host_api.h"
#include "shell/image_dib.h"

namespace shell {

// An acquisition's advanceState failed; the host's code is the run's result.
constexpr int kErrAdvanceStateFailed = 1021;

struct RunVariant {
  // Fetches the whole image from the host into a new DIB (NewImageDib, or
  // NewImageHeader with hostRows), leaving advanceState's return in
  // globals->result. Raises TOBError:
  // 1002 unsupported mode, 1005 no memory, 1021 advanceState failed.
  BITMAPINFOHEADER* (*acquireImage)();
  // Ends the host's request after the acquisition and after the dialog.
  void (*endRequest)();
  // Fills outputPath (and pathHandle); false when the user cancelled.
  // Null: the image goes into the host's open file instead.
  bool (*chooseOutputFile)();
  // The host's open file (chooseOutputFile null).
  int32_t (*hostFile)();
  host::ProgressProc (*progressProc)();
  // Result when a message has told the user of a failure.
  int16_t errorShownResult;
  // Result when the user cancelled the compression dialog.
  int16_t dialogCancelledResult;
  // Clear thumbSettings.createThumbnail once the run has decided to write
  // a thumbnail, so that the recording never asks for one.
  bool recordWithoutThumbnail;
  // Null, or the host's rows of an image acquireImage returned as a header
  // alone (NewImageHeader): the run then makes the whole DIB only for the
  // dialog and the thumbnail, and the image's final write reads these rows.
  const HostRows* (*hostRows)() = nullptr;
};

// Runs the export over globals->hostRecord; leaves its outcome in
// globals->result. Frees everything it allocated on every path.
void RunExport(const RunVariant& variant);

// The export module's start selector (an ExportRecord).
void StartRun();

}  // namespace shell
