// The export run and the export module's variant of it.
//
// Results: 0 when the export completed or the user cancelled (the format
// module tells the host a cancelled dialog wrote nothing); the host's own
// code when advanceState failed; the module's "error shown" code after
// every other message, so that a host never takes a failed export for a
// finished one. Nothing is written, recorded or stored after a failure
// that was shown; the settings of a run are stored only when it completed
// or the user cancelled.
#include "shell/export_run.h"

#include <string>

#include "dialog/compression_dialog.h"
#include "dialog/messages.h"
#include "ombjplug/ombjplug.h"
#include "resources/resource_ids.h"
#include "shell/entry_point.h"
#include "shell/failure_codes.h"
#include "shell/final_write.h"
#include "shell/globals.h"
#include "shell/host_handles.h"
#include "shell/image_dib.h"
#include "shell/output_choice.h"
#include "shell/script_params.h"
#include "shell/settings_limits.h"

namespace shell {
namespace {

void ShowError(unsigned textId) {
  dialog::ShowStringMessage(textId, IDS_ERROR_CAPTION, MB_OK | MB_ICONERROR);
}

ScriptConfigFields FieldsOf(TConfigParam& config) {
  return ScriptConfigFields{config.thumbnailSuffix, &config.fitThumbnail, &config.smartCut,
                            &config.smartCutPosition};
}

// Everything a run holds, released on every way out of it. The settings
// are stored only when Store() was called; otherwise the record is let go
// without its destructor, which is what stores it.
class RunResources {
 public:
  RunResources() {
    globals->config = new TConfigParam;
    globals->imageSettings = globals->config->imageParams;
    globals->thumbSettings = globals->config->thumbParams;
  }
  ~RunResources() {
    FreePreviewBuffer(globals->previewBits);
    globals->previewBits = nullptr;
    FreeDIB(globals->imageDib);
    globals->imageDib = nullptr;
    ProgressData.progressCallback = nullptr;  // the host's procedure is only valid in this call
    CurrentHostHandles().Dispose(globals->pathHandle);
    globals->pathHandle = nullptr;
    if (store_) {
      delete globals->config;
    } else {
      // TConfigParam holds no resources; only its destructor's save is skipped.
      ::operator delete(static_cast<void*>(globals->config));
    }
    globals->config = nullptr;
  }
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  void Store() { store_ = true; }

 private:
  bool store_ = false;
};

// Acquisition failures: the message of the code, "no memory" for a code
// without one; after a failed advanceState the host's code stays the result.
void ReportAcquireFailure(int code, const RunVariant& variant) {
  const unsigned message = FailureMessage(code);
  ShowError(message ? message : IDS_NO_MEMORY);
  if (code == kErrAdvanceStateFailed) {
    if (globals->result == host::kResultOk) globals->result = host::kResultUnexpected;
  } else {
    globals->result = variant.errorShownResult;
  }
}

// A failure that ended the dialog: those with a message are shown (an
// unsupported image, no memory, an internal failure); other codes (a
// cancelled preview) end the run quietly.
void ReportDialogFailure(int code, const RunVariant& variant) {
  if (const unsigned message = FailureMessage(code)) {
    ShowError(message);
    globals->result = variant.errorShownResult;
  }
}

void PrepareFinalWrites(const RunVariant& variant) {
  ProgressData.progressCallback = variant.progressProc();
  ProgressData.percent = 0;
  ProgressData.cancel = 0;
  ProgressData.enabled = 1;
}

}  // namespace

namespace {

// Makes the whole DIB of an image held as a header and the host's rows;
// false when there is no memory for it.
bool HoldWholeImage(const HostRows*& pendingRows) {
  if (!pendingRows) return true;
  try {
    globals->imageDib = CompleteImageDib(globals->imageDib, *pendingRows);
  } catch (...) {
    return false;
  }
  pendingRows = nullptr;
  return true;
}

void RunExportSteps(const RunVariant& variant) {
  RunResources run;
  TConfigParam& config = *globals->config;

  try {
    globals->imageDib = variant.acquireImage();
  } catch (...) {
    ReportAcquireFailure(CurrentFailureCode(), variant);
  }
  variant.endRequest();
  if (!globals->imageDib) return;
  // Set while imageDib is a header and the pixels are the host's rows.
  const HostRows* pendingRows = variant.hostRows ? variant.hostRows() : nullptr;

  const ScriptConfigFields fields = FieldsOf(config);
  const bool showDialog = ReadScriptParameters(fields);
  // Stored and recorded values start the dialog, or make the run, within its limits.
  LimitRunSettings();
  if (showDialog) {
    // The reconstruction buffer serves the dialog's previews only: a silent
    // playback never holds it, and the final writes reconstruct nothing.
    // The dialog previews the whole image.
    if (HoldWholeImage(pendingRows)) globals->previewBits = NewPreviewBuffer(globals->imageDib);
    if (!globals->previewBits) {
      ShowError(IDS_NO_MEMORY);
      globals->result = variant.errorShownResult;
      return;
    }
    int closed = 1;
    int failure = 0;
    try {
      closed = dialog::RunCompressionDialog(globals->imageDib);
    } catch (...) {
      failure = CurrentFailureCode();
    }
    FreePreviewBuffer(globals->previewBits);
    globals->previewBits = nullptr;
    variant.endRequest();
    if (failure) {
      ReportDialogFailure(failure, variant);
      return;
    }
    if (closed != 0) {
      run.Store();
      globals->result = variant.dialogCancelledResult;
      return;
    }
  }
  LimitRunSettings();
  config.imageParams = globals->imageSettings;
  config.thumbParams = globals->thumbSettings;

  if (!variant.chooseOutputFile || variant.chooseOutputFile()) {
    PrepareFinalWrites(variant);
    globals->imageSettings.finalWriteMark = 10;
    const bool written = variant.chooseOutputFile ? WriteImageFile(globals->outputPath, pendingRows)
                                                  : WriteImageToHostFile(variant.hostFile(), pendingRows);
    if (!written) {
      ShowError(IDS_WRITE_IMAGE_FAILED);
      globals->result = variant.errorShownResult;
      return;
    }
    if (globals->thumbSettings.createThumbnail) {
      if (variant.recordWithoutThumbnail) globals->thumbSettings.createThumbnail = 0;
      // The thumbnail is made from the whole image, once the encoder's
      // memory is released.
      if (!HoldWholeImage(pendingRows) || !WriteThumbnailFile(globals->outputPath)) {
        ShowError(IDS_WRITE_THUMBNAIL_FAILED);
        globals->result = variant.errorShownResult;
        return;
      }
    }
  }

  WriteScriptParameters(fields);
  run.Store();
  variant.endRequest();
}

}  // namespace

void RunExport(const RunVariant& variant) {
  try {
    RunExportSteps(variant);
  } catch (...) {
    // What no step reported, down to a failure of a kind the library does
    // not define, still ends the run with a message: the resources are
    // released and the settings not stored by now.
    const int code = CurrentFailureCode();
    const unsigned message = FailureMessage(code);
    ShowError(message ? message : IDS_INTERNAL_ERROR);
    globals->result = variant.errorShownResult;
  }
}

// ---------------------------------------------------------------------------
// The export module

namespace {

host::ExportRecord& Record() { return *static_cast<host::ExportRecord*>(globals->hostRecord); }

// The host's rows of the acquired image: the run encodes them as they are
// and copies them into a whole DIB only for the dialog or the thumbnail.
HostRows acquiredRows;

BITMAPINFOHEADER* AcquireExportImage() {
  host::ExportRecord& record = Record();
  BITMAPINFOHEADER* dib = NewImageHeader(record.imageMode, record.imageSize);
  const int bits = BitsForMode(record.imageMode);
  record.loPlane = 0;
  record.hiPlane = static_cast<int16_t>(bits / 8 - 1);
  record.theRect = host::Rect{0, 0, record.imageSize.height, record.imageSize.width};
  globals->result = record.advanceState();
  if (globals->result != host::kResultOk || !record.data) {
    FreeDIB(dib);
    ombj::ThrowError(kErrAdvanceStateFailed);
  }
  acquiredRows = HostRows{static_cast<const uint8_t*>(record.data), record.rowBytes, record.imageSize.width,
                          bits / 8};
  return dib;
}

const HostRows* ExportHostRows() { return &acquiredRows; }

void EndExportRequest() { EmptyRect(Record().theRect); }

std::string ExportDocumentName() {
  const uint8_t* name = Record().filename;
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

bool ChooseExportOutput() {
  host::PlatformData* platform = Record().platformData;
  return ChooseOutputFile(ExportDocumentName(), platform ? platform->hwnd : nullptr);
}

host::ProgressProc ExportProgress() { return Record().progressProc; }

}  // namespace

void StartRun() {
  static const RunVariant kExport{AcquireExportImage, EndExportRequest, ChooseExportOutput,
                                  nullptr,            ExportProgress,   host::kResultErrorShown,
                                  host::kResultOk,    false,
                                  ExportHostRows};
  RunExport(kExport);
}

}  // namespace shell
