/*
 * Runs the compression dialog over one image file and reports the outcome as text.
 * ParseCommandLine fills the options, Prepare turns the file into a DIB, a reconstruction buffer,
 * settings and a host record, and Run shows the dialog and prints what it left behind. Prepare
 * must have succeeded before Run, which reads the settings and the DIB through pointers set there.
 * The dialog finds its data through the process-wide shell::globals, which points into the
 * session, so sessions are to be used one at a time and must outlive the dialog.
 */
#include "dialog_session.h"

#include <windows.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "dialog/compression_dialog.h"
#include "dialog/thumbnail_page.h"
#include "host_display.h"
#include "host_image.h"
#include "image_files.h"
#include "ombjplug/config_param.h"
#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "platform/platform.h"
#include "shell/image_dib.h"
#include "shell/module.h"

namespace dialoghost {
namespace {

// Kept outside the session because the host's callback is a plain function without a session
// pointer. Nothing resets it, so several sessions in one process add up.
int displayCalls = 0;

// The host's display routine, counted.
host::Result HOST_API DisplayPixels(const host::PixelMap* source, const host::Rect* srcRect,
                                    int32_t dstRow, int32_t dstCol, void* platformContext) {
  // Counted before drawing, so a call that fails to draw is included.
  ++displayCalls;
  return testhost::DrawPixelMap(source, srcRect, dstRow, dstCol, platformContext);
}

// The whole argument has to match: "--grayscale" is not taken for "--gray". The returned pointer
// serves as a truth value.
const char* Flag(const char* argument, const char* name) {
  return std::strcmp(argument, name) == 0 ? argument : nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, SessionOptions* options, std::string* error) {
  for (int i = 0; i < argc; ++i) {
    const char* argument = argv[i];
    // An option that needs a value but comes last fails its own branch and falls through to the
    // "unknown or incomplete" error. The value itself is taken as it stands, even if it starts
    // with dashes.
    const bool hasValue = i + 1 < argc;
    if (Flag(argument, "--gray")) {
      options->gray = true;
    } else if (Flag(argument, "--host-known")) {
      options->hostKnown = true;
    } else if (Flag(argument, "--global-bytes")) {
      options->globalBytes = true;
    } else if (Flag(argument, "--fail-alloc-after") && hasValue) {
      char* end = nullptr;
      const long count = std::strtol(argv[++i], &end, 10);
      // Text left after the number is refused, so "12x" is an error and not 12. Negative counts
      // are refused because -1 in failAllocAfter means that no failure is injected.
      if (*end || count < 0) {
        *error = "--fail-alloc-after needs a count of 0 or more";
        return false;
      }
      options->failAllocAfter = static_cast<int>(count);
    } else if (Flag(argument, "--dump-preview") && hasValue) {
      options->dumpPreview = argv[++i];
    } else if (argument[0] == '-' && argument[1] == '-') {
      *error = std::string("unknown or incomplete option ") + argument;
      return false;
    } else if (options->imagePath.empty()) {
      options->imagePath = argument;
    } else {
      *error = std::string("more than one image: ") + argument;
      return false;
    }
  }
  if (options->imagePath.empty()) {
    *error = "no image file given";
    return false;
  }
  return true;
}

DialogSession::DialogSession() = default;

// Defined here, where TConfigParam is a complete type, so that delete runs its destructor. It also
// serves a Prepare that stopped halfway, since globals_ starts out zeroed.
DialogSession::~DialogSession() {
  shell::FreePreviewBuffer(globals_.previewBits);
  FreeDIB(globals_.imageDib);
  delete globals_.config;
  // Cleared only while it still points here; if another session has been prepared since, its
  // globals stay in place.
  if (shell::globals == &globals_) shell::globals = nullptr;
}

int DialogSession::DisplayCalls() { return displayCalls; }

bool DialogSession::Prepare(const SessionOptions& options, std::string* error) {
  options_ = options;
  image_reader::LoadedImage loaded;
  if (!image_reader::LoadImageFile(options.imagePath, &loaded, error)) return false;
  const int16_t mode = options.gray ? host::kModeGrayScale : host::kModeRGBColor;
  const testhost::HostImage image = testhost::ConvertImage(loaded, mode);

  // The DIB as the export run acquires it: rows copied top-down, then
  // turned bottom-up and into blue-green-red.
  try {
    // ImageSize takes the height first. This call reports failure by throwing, which is turned
    // into a reason for the caller.
    globals_.imageDib = shell::NewImageDib(mode, host::ImageSize{image.height, image.width});
  } catch (const TOBError& failure) {
    *error = "no memory for the image (" + std::to_string(failure.code) + ")";
    return false;
  }
  BITMAPINFOHEADER* dib = globals_.imageDib;
  // The last argument is the length of a source row in bytes, without padding: 300 for 100 pixels
  // in three planes.
  shell::FillDibFromHostRows(dib, image.pixels.data(), image.width * image.planes);

  // Needs the finished DIB, from which the buffer is made.
  globals_.previewBits = shell::NewPreviewBuffer(dib);
  if (!globals_.previewBits) {
    *error = "no memory for the reconstruction buffer";
    return false;
  }
  globals_.config = new TConfigParam();
  // The globals carry their own copies of both settings blocks. WriteSettings prints these copies,
  // and takes just the config lines from the config object.
  globals_.imageSettings = globals_.config->imageParams;
  globals_.thumbSettings = globals_.config->thumbParams;

  record_.imageMode = mode;
  record_.imageSize = host::ImageSize{image.height, image.width};
  record_.displayPixels = DisplayPixels;
  globals_.hostRecord = &record_;
  globals_.hostKnown = options.hostKnown ? 1 : 0;
  // The shared state is set last, after the exits for failure, so a Prepare that fails does not
  // publish half-built globals.
  shell::moduleKind = shell::ModuleKind::kExport;
  shell::globals = &globals_;
  return true;
}

// Needs the config made by Prepare. The int() casts make flags print as numbers whatever type
// holds them.
void DialogSession::WriteSettings(std::ostream& report, const char* prefix) const {
  const TWriteInfo& image = globals_.imageSettings;
  const TWriteInfo& thumb = globals_.thumbSettings;
  const TConfigParam& config = *globals_.config;
  const std::string p = prefix;
  report << p << "image.lumQuality=" << image.lumQuality << '\n'
         << p << "image.chromQuality=" << image.chromQuality << '\n'
         << p << "image.sharpen=" << image.sharpen << '\n'
         << p << "image.progressive=" << int(image.progressive) << '\n'
         << p << "image.createThumbnail=" << int(image.createThumbnail) << '\n'
         << p << "thumb.lumQuality=" << thumb.lumQuality << '\n'
         << p << "thumb.chromQuality=" << thumb.chromQuality << '\n'
         << p << "thumb.sharpen=" << thumb.sharpen << '\n'
         << p << "thumb.progressive=" << int(thumb.progressive) << '\n'
         << p << "thumb.createThumbnail=" << int(thumb.createThumbnail) << '\n'
         << p << "thumb.width=" << thumb.thumbWidth << '\n'
         << p << "thumb.height=" << thumb.thumbHeight << '\n'
         << p << "config.separateQuality=" << int(config.separateQuality) << '\n'
         << p << "config.lockSliders=" << int(config.lockSliders) << '\n'
         << p << "config.autoPreview=" << int(config.autoPreview) << '\n'
         << p << "config.previewDelay=" << config.previewDelay << '\n'
         << p << "config.modemSpeed=" << config.modemSpeed << '\n'
         << p << "config.fitThumbnail=" << int(config.fitThumbnail) << '\n'
         << p << "config.smartCut=" << int(config.smartCut) << '\n'
         << p << "config.smartCutPosition=" << config.smartCutPosition << '\n'
         << p << "config.thumbnailSuffix=" << config.thumbnailSuffix << '\n';
}

int DialogSession::Run(std::ostream& report) {
  // The settings are captured now because the dialog may change them. They are printed after the
  // final ones, with the "start." prefix.
  std::ostringstream start;
  WriteSettings(start, "start.");
  const uint64_t before = plat::testing::LiveBlockBytes();
  // Armed as the last step before the dialog, so that the session's own preparations do not use up
  // the count.
  if (options_.failAllocAfter >= 0) plat::testing::FailAllocationAfter(options_.failAllocAfter);
  int result = -1;
  try {
    result = dialog::RunCompressionDialog(globals_.imageDib);
  } catch (const TOBError& failure) {
    failureCode_ = failure.code;
  } catch (const TStreamError& failure) {
    failureCode_ = failure.code;
  } catch (...) {
    // Exceptions of other types are reported under the out-of-memory code. Catching them here also
    // ensures that the injection is switched off below.
    failureCode_ = ombj::kErrNoMemory;
  }
  // Has to come before the report and the dump, which could otherwise run into the injected
  // failure.
  plat::testing::FailAllocationAfter(-1);
  const uint64_t after = plat::testing::LiveBlockBytes();

  report << "result=" << result << '\n';
  if (result == -1) report << "error=" << failureCode_ << '\n';
  WriteSettings(report, "");
  report << start.str();
  if (options_.globalBytes)
    report << "global_bytes_before=" << before << '\n' << "global_bytes_after=" << after << '\n';
  report << "display_calls=" << displayCalls << '\n'
         << "thumb.previews=" << dialog::ThumbnailPreviewCount() << '\n'
         << "thumb.scalings=" << dialog::ThumbnailScalingCount() << '\n';
  std::string error;
  // A failed dump adds a line to the report but leaves the dialog's result as it is.
  if (!options_.dumpPreview.empty() && !DumpPreview(&error)) report << "dump_error=" << error << '\n';
  report.flush();
  return result;
}

// The reconstruction as a PPM or PGM. The encoder reconstructs only what the
// pane has shown; for a known host the pane turns that into the routine's
// top-down RGB layout (THostLayout), and a copy is turned back as a whole:
// the dump is the reconstruction where the pane showed it, all of it when
// the image fits the pane unpanned; elsewhere it holds what was there.
bool DialogSession::DumpPreview(std::string* error) const {
  BITMAPINFOHEADER* dib = globals_.imageDib;
  const auto* bits = static_cast<const uint8_t*>(globals_.previewBits);
  // Works on a copy, so turning rows and colours back does not alter the buffer the globals still
  // own. The length comes from biSizeImage, which the DIB's header must therefore have filled in.
  std::vector<uint8_t> body(bits, bits + dib->biSizeImage);
  if (globals_.hostKnown) {
    ExchangeRows(reinterpret_cast<BITMAPINFO*>(dib), body.data());
    RevertColors(reinterpret_cast<BITMAPINFO*>(dib), body.data());
  }
  const ombjpeg::Image image = ombjpeg::ImageFromDib(dib, body.data());
  return ombjpeg::WriteImageFile(options_.dumpPreview, image,
                                 image.gray ? ombjpeg::ImageFileKind::kPgm : ombjpeg::ImageFileKind::kPpm,
                                 error);
}

}  // namespace dialoghost
