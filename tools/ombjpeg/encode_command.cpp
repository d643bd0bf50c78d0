// ombjpeg encode: one image file to one JPEG file through TNim, optionally
// with the preview reconstruction written as an image file of the input's
// kind. The JPEG is written under a temporary name and renamed when
// complete, so a failed encode leaves nothing under the output's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "commands.h"
#include "image_files.h"
#include "ombjplug/ombjplug.h"

namespace ombjpeg {
namespace {

struct EncodeOptions {
  std::string input;
  std::string output;
  std::string preview;
  int lum = 0;
  int chrom = 0;
  int sharpen = 0;
  bool progressive = false;
  bool progress = false;
};

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// False after printing the problem; *options holds the parsed settings.
bool ParseArguments(int argc, char** argv, EncodeOptions* options) {
  std::vector<std::string> positional;
  bool quality = false, lum = false, chrom = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ombjpeg encode: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    auto number = [&](const char* what, int low, int high, int* target) {
      const char* text = value(what);
      if (!text) return false;
      if (!ParseNumber(text, low, high, target)) {
        std::fprintf(stderr, "ombjpeg encode: %s expects a number from %d to %d, not '%s'\n", what, low, high,
                     text);
        return false;
      }
      return true;
    };
    if (arg == "--quality") {
      if (!number("--quality", 0, 255, &options->lum)) return false;
      options->chrom = options->lum;
      quality = true;
    } else if (arg == "--lum") {
      if (!number("--lum", 0, 255, &options->lum)) return false;
      lum = true;
    } else if (arg == "--chrom") {
      if (!number("--chrom", 0, 255, &options->chrom)) return false;
      chrom = true;
    } else if (arg == "--sharpen") {
      if (!number("--sharpen", 0, 100, &options->sharpen)) return false;
    } else if (arg == "--progressive") {
      options->progressive = true;
    } else if (arg == "--progress") {
      options->progress = true;
    } else if (arg == "--preview") {
      const char* text = value("--preview");
      if (!text) return false;
      options->preview = text;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "ombjpeg encode: unknown option '%s'\n", arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (quality && (lum || chrom)) {
    std::fprintf(stderr, "ombjpeg encode: --quality cannot be combined with --lum or --chrom\n");
    return false;
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "ombjpeg encode: expected IN and OUT.jpg\n");
    return false;
  }
  options->input = positional[0];
  options->output = positional[1];
  return true;
}

void OMBJ_CDECL PrintProgress(int done, int total) { std::printf("progress %d/%d\n", done, total); }

bool ReplaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Encodes into `path`; false with *error set on any library failure.
bool EncodeToFile(std::vector<uint8_t>& dib, const EncodeOptions& options, const std::string& path,
                  std::vector<uint8_t>* preview, std::string* error) {
  TWriteInfo info{};
  info.version = 1;
  info.thumbWidth = info.thumbHeight = 100;
  info.lumQuality = static_cast<int16_t>(options.lum);
  info.chromQuality = static_cast<int16_t>(options.chrom);
  info.sharpen = static_cast<int16_t>(options.sharpen);
  info.progressive = options.progressive ? 1 : 0;
  auto* bmi = reinterpret_cast<BITMAPINFO*>(dib.data());
  try {
    TFileStream* stream = new TFileStream(path.c_str(), TFileStream::kCreate | TFileStream::kWrite);
    TNim encoder(bmi, nullptr, stream, preview ? preview->data() : nullptr);
    ProgressData.progressCallback = options.progress ? PrintProgress : nullptr;
    ProgressData.percent = 0;
    ProgressData.cancel = 0;
    encoder.Write(info);
    return true;
  } catch (const TOBError& e) {
    *error = ombj::ErrorText(e.code);
  } catch (const TStreamError& e) {
    *error = ombj::ErrorText(e.code);
  } catch (int code) {
    *error = ombj::ErrorText(code);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory";
  }
  return false;
}

}  // namespace

int RunEncodeCommand(int argc, char** argv) {
  EncodeOptions options;
  if (!ParseArguments(argc, argv, &options)) return kExitUsage;

  Image image;
  ImageFileKind kind;
  std::string error;
  if (!ReadImageFile(options.input, &image, &kind, &error)) {
    std::fprintf(stderr, "%s: %s\n", options.input.c_str(), error.c_str());
    return kExitFailure;
  }
  std::vector<uint8_t> dib = MakePackedDib(image);
  std::vector<uint8_t> preview;
  if (!options.preview.empty()) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    preview.assign(header->biSizeImage, 0);
  }

  const std::string partial = options.output + ".partial";
  if (!EncodeToFile(dib, options, partial, options.preview.empty() ? nullptr : &preview, &error)) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "%s: %s\n", options.output.c_str(), error.c_str());
    return kExitFailure;
  }
  if (!ReplaceFile(partial, options.output)) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "%s: %s\n", options.output.c_str(), "the file could not be created or written");
    return kExitFailure;
  }
  if (!options.preview.empty()) {
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const Image reconstructed = ImageFromDib(header, preview.data());
    if (!WriteImageFile(options.preview, reconstructed, kind, &error)) {
      std::fprintf(stderr, "%s: %s\n", options.preview.c_str(), error.c_str());
      return kExitFailure;
    }
  }
  return kExitOk;
}

}  // namespace ombjpeg
