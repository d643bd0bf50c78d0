// ombjpeg encode: one image file to one JPEG file through TNim, optionally
// with the preview reconstruction written as an image file of the input's
// kind. The JPEG is written under a temporary name and renamed when
// complete, so a failed encode leaves nothing under the output's name.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "encode_options.h"
#include "image_files.h"
#include "ombjplug/ombjplug.h"

namespace ombjpeg {
namespace {

struct EncodeOptions {
  std::string input;
  std::string output;
  std::string preview;
  JpegOptions jpeg;
};

// False after printing the problem; *options holds the parsed settings.
bool ParseArguments(int argc, char** argv, EncodeOptions* options) {
  std::vector<std::string> positional;
  JpegOptionParser jpegOptions("ombjpeg encode");
  for (int i = 1; i < argc; ++i) {
    const JpegOptionParser::Result parsed = jpegOptions.Parse(argc, argv, &i, &options->jpeg);
    if (parsed == JpegOptionParser::kBad) return false;
    if (parsed == JpegOptionParser::kTaken) continue;
    const std::string arg = argv[i];
    if (arg == "--preview") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ombjpeg encode: --preview needs a value\n");
        return false;
      }
      options->preview = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "ombjpeg encode: unknown option '%s'\n", arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (!jpegOptions.Finish()) return false;
  if (positional.size() != 2) {
    std::fprintf(stderr, "ombjpeg encode: expected IN and OUT.jpg\n");
    return false;
  }
  options->input = positional[0];
  options->output = positional[1];
  return true;
}

}  // namespace

int RunEncodeCommand(int argc, char** argv) {
  EncodeOptions options;
  if (!ParseArguments(argc, argv, &options)) return kExitUsage;

  std::vector<uint8_t> dib;
  ImageFileKind kind;
  if (!ReadInputDib(options.input, &dib, &kind)) return kExitFailure;
  std::string error;
  std::vector<uint8_t> preview;
  if (!options.preview.empty()) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    preview.assign(header->biSizeImage, 0);
  }

  if (!WriteJpegFile(dib, options.jpeg, options.output, options.preview.empty() ? nullptr : &preview, &error)) {
    ReportFileError(options.output, error);
    return kExitFailure;
  }
  if (!options.preview.empty()) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const Image reconstructed = ImageFromDib(header, preview.data());
    if (!WriteImageFile(options.preview, reconstructed, kind, &error)) {
      ReportFileError(options.preview, error);
      return kExitFailure;
    }
  }
  return kExitOk;
}

}  // namespace ombjpeg
