// ombjpeg thumbnail: makes the thumbnail of an image file the way the
// plug-ins do and writes it as PPM/PGM, or as JPEG (with the encode options)
// when the output name ends in ".jpg", either through the replacing writer.
// The fit modes (ProduceThumbnail):
//   none:     scaled into the box, keeping the aspect ratio
//   stretch:  scaled to exactly the box
//   smartcut: scaled to cover the box, then cut at --position
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "encode_options.h"
#include "image_files.h"
#include "ombjplug/ombjplug.h"

namespace ombjpeg {
namespace {

// Turns a command line into one thumbnail file. The arguments are parsed into a single options
// struct before any file is opened; the input is then decoded into a DIB, reduced by the library,
// and written in a format chosen from the output name. Batch calls branch off before that path,
// but their option check is handed the same parser. Argument errors print their own message and
// end in the usage exit code, while later failures come back in an error string reported against
// the input or output name.
enum class Fit { kNone, kStretch, kSmartCut };

struct ThumbnailOptions {
  std::string input;
  std::string output;
  int width = 0;
  int height = 0;
  Fit fit = Fit::kNone;
  int position = 50;
  JpegOptions jpeg;
  // Remembered during parsing because OUT may follow the encode options; the .jpg requirement can
  // only be tested once all arguments are read.
  bool jpegOptionGiven = false;
  bool reportBrief = false;  // one JSON object of the input's size, for the batch driver
};

constexpr char kCommand[] = "ombjpeg thumbnail";

bool EndsWithJpg(const std::string& name) {
  // Without this, size() - 4 would wrap around for shorter names. "A.JPG" matches after lowering,
  // "a.jpeg" does not.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".jpg";
}

// "WxH" with both sides within 1..kMaxSide and at most kMaxPixels pixels.
bool ParseSize(const std::string& text, int* width, int* height) {
  // Splits at the first x of either case, so "640X480" gives "640" and "480".
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  if (!ParseNumber(w.c_str(), 1, kMaxSide, width) || !ParseNumber(h.c_str(), 1, kMaxSide, height)) return false;
  // Widened before multiplying, so the product is not limited to int. Both outputs may already be
  // set when this returns false.
  return static_cast<int64_t>(*width) * *height <= kMaxPixels;
}

// Used by both the parser and the batch driver, so a new option with a separate value belongs here
// as well as in ParseArguments.
bool ThumbnailOptionTakesValue(const std::string& arg) {
  return arg == "--size" || arg == "--fit" || arg == "--position";
}

// False after printing the problem; *options holds the parsed settings.
bool ParseArguments(int argc, char** argv, ThumbnailOptions* options) {
  std::vector<std::string> positional;
  JpegOptionParser jpegOptions(kCommand);
  bool sized = false;
  for (int i = 1; i < argc; ++i) {
    // The JPEG parser sees each argument first and gets &i, so it can step over values of its own.
    const JpegOptionParser::Result parsed = jpegOptions.Parse(argc, argv, &i, &options->jpeg);
    if (parsed == JpegOptionParser::kBad) return false;
    if (parsed == JpegOptionParser::kTaken) {
      options->jpegOptionGiven = true;
      continue;
    }
    const std::string arg = argv[i];
    const bool takesValue = ThumbnailOptionTakesValue(arg);
    // Keeps every argv[++i] below within argc.
    if (takesValue && i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n", kCommand, arg.c_str());
      return false;
    }
    if (arg == "--size") {
      const std::string text = argv[++i];
      if (!ParseSize(text, &options->width, &options->height)) {
        std::fprintf(stderr, "%s: --size expects WxH with sides from 1 to %d and at most %lld pixels, not '%s'\n",
                     kCommand, kMaxSide, static_cast<long long>(kMaxPixels), text.c_str());
        return false;
      }
      sized = true;
    } else if (arg == "--fit") {
      const std::string text = argv[++i];
      if (text == "none") {
        options->fit = Fit::kNone;
      } else if (text == "stretch") {
        options->fit = Fit::kStretch;
      } else if (text == "smartcut") {
        options->fit = Fit::kSmartCut;
      } else {
        std::fprintf(stderr, "%s: --fit expects none, stretch or smartcut, not '%s'\n", kCommand, text.c_str());
        return false;
      }
    } else if (arg == "--position") {
      const char* text = argv[++i];
      if (!ParseNumber(text, 0, 100, &options->position)) {
        std::fprintf(stderr, "%s: --position expects a number from 0 to 100, not '%s'\n", kCommand, text);
        return false;
      }
    } else if (arg == "--report=brief") {
      options->reportBrief = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option '%s'\n", kCommand, arg.c_str());
      return false;
    } else {
      // A lone "-" also lands here, since an option needs at least two characters.
      positional.push_back(arg);
    }
  }
  if (!jpegOptions.Finish()) return false;
  if (positional.size() != 2) {
    std::fprintf(stderr, "%s: expected IN and OUT\n", kCommand);
    return false;
  }
  if (!sized) {
    std::fprintf(stderr, "%s: --size WxH is required\n", kCommand);
    return false;
  }
  options->input = positional[0];
  options->output = positional[1];
  if (options->jpegOptionGiven && !EndsWithJpg(options->output)) {
    std::fprintf(stderr, "%s: encode options need an OUT ending in .jpg\n", kCommand);
    return false;
  }
  return true;
}

// The thumbnail of the packed DIB; false with *error set on a library failure.
bool MakeThumbnail(DibBuffer& dib, const ThumbnailOptions& options, Image* thumbnail, std::string* error) {
  BITMAPINFOHEADER* header = dib.header();
  TThumbnailFit fit;
  // none sets neither flag, stretch sets only fitThumbnail, and smartcut sets both.
  fit.fitThumbnail = options.fit != Fit::kNone;
  fit.smartCut = options.fit == Fit::kSmartCut;
  fit.smartCutPosition = options.position;
  // Clears a callback or cancel request left in the shared progress state by earlier work.
  ProgressData.progressCallback = nullptr;
  ProgressData.cancel = 0;
  // Both pointers start null and live outside the try block, so the release below can take them
  // even if production throws midway.
  BITMAPINFOHEADER* resampled = nullptr;
  BITMAPINFOHEADER* thumb = nullptr;
  bool made = false;
  try {
    // The casts keep the sides intact only while kMaxSide is at most 65535; 65536 would become 0.
    ProduceThumbnail(header, static_cast<unsigned short>(options.width),
                     static_cast<unsigned short>(options.height), fit, false, resampled, thumb);
    *thumbnail = ImageFromDib(thumb, nullptr);
    made = true;
  } catch (const TOBError& e) {
    *error = ombj::ErrorText(e.code);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory";
  }
  // Reached after success and after either handler, and only once ImageFromDib has finished
  // reading thumb.
  ReleaseThumbnailImages(resampled, thumb);
  return made;
}

bool CheckThumbnailOptions(const std::vector<std::string>& options) {
  return CheckOptions("thumbnail", options, ParseArguments);
}

}  // namespace

int RunThumbnailCommand(int argc, char** argv) {
  // Must precede ParseArguments, which insists on exactly one IN and one OUT.
  if (IsBatch(argc, argv))
    return RunBatch(BatchCommand{"thumbnail", ThumbnailOptionTakesValue, CheckThumbnailOptions, true}, argc, argv);
  ThumbnailOptions options;
  if (!ParseArguments(argc, argv, &options)) return kExitUsage;
  if (!FilesAreDistinct({{"input", options.input}, {"output", options.output}})) return kExitFailure;

  DibBuffer dib;
  ImageFileKind kind;
  std::string error;
  if (!ReadImageIntoDib(options.input, ReadOptions(), &dib, &kind, &error)) {
    ReportFileError(options.input, error);
    return kExitFailure;
  }
  Image thumbnail;
  if (!MakeThumbnail(dib, options, &thumbnail, &error)) {
    ReportFileError(options.input, error);
    return kExitFailure;
  }

  bool written;
  if (EndsWithJpg(options.output)) {
    // The JPEG writer takes a packed DIB, so the thumbnail is packed again first.
    std::vector<uint8_t> thumbnailDib = MakePackedDib(thumbnail);
    written = WriteJpegFile(thumbnailDib, options.jpeg, options.output, nullptr, &error);
  } else {
    // Other extensions are not consulted: a gray thumbnail selects PGM and a colour one PPM,
    // whatever the input's format was.
    written = WriteImageFile(options.output, thumbnail, thumbnail.gray ? ImageFileKind::kPgm : ImageFileKind::kPpm,
                             &error);
  }
  if (!written) {
    ReportFileError(options.output, error);
    return kExitFailure;
  }
  // dib still holds the input, so a 4000x3000 image reports those sides, not the thumbnail's.
  // Nothing is printed unless the output was written.
  if (options.reportBrief) std::printf("{\"width\": %d, \"height\": %d}\n", dib.width(), dib.height());
  return kExitOk;
}

}  // namespace ombjpeg
