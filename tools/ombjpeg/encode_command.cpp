// ombjpeg encode: one image file to one JPEG file through TNim. A PPM or PGM
// with no preview, report or target size goes to the encoder band by band
// (band_encode.cpp); other input is read straight into the DIB the encoder
// works on; the optional preview is
// written straight from the reconstruction buffer. --target-size searches
// the quality in memory first; --report prints the dialog's statistics and
// the fidelity of the reconstruction. Outputs go through the replacing
// writer and replace their targets only when everything succeeded; no
// output may be the input or the other output.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "band_encode.h"
#include "commands.h"
#include "dib_buffer.h"
#include "encode_options.h"
#include "encode_report.h"
#include "image_file_output.h"
#include "image_files.h"
#include "ombjplug/ombjplug.h"
#include "target_size.h"

namespace ombjpeg {
namespace {

constexpr char kCommand[] = "ombjpeg encode";
constexpr int kDefaultModemBps = 33600;

struct EncodeOptions {
  std::string input;
  std::string output;
  std::string preview;
  JpegOptions jpeg;
  ReadOptions read;
  uint32_t targetSize = 0;  // 0: no --target-size
  bool report = false, reportJson = false;
  int modemBps = kDefaultModemBps;
};

// False after printing the problem; *options holds the parsed settings.
bool ParseArguments(int argc, char** argv, EncodeOptions* options) {
  std::vector<std::string> positional;
  JpegOptionParser jpegOptions(kCommand);
  bool qualityGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const JpegOptionParser::Result parsed = jpegOptions.Parse(argc, argv, &i, &options->jpeg);
    if (parsed == JpegOptionParser::kBad) return false;
    if (parsed == JpegOptionParser::kTaken) {
      qualityGiven = qualityGiven || arg == "--quality";
      continue;
    }
    const bool takesValue = arg == "--preview" || arg == "--target-size" || arg == "--modem" || arg == "--alpha";
    if (takesValue && i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n", kCommand, arg.c_str());
      return false;
    }
    if (arg == "--preview") {
      options->preview = argv[++i];
    } else if (arg == "--target-size") {
      const std::string text = argv[++i];
      if (!ParseByteCount(text, &options->targetSize)) {
        std::fprintf(stderr, "%s: --target-size expects a byte count N, NK or NM, not '%s'\n", kCommand,
                     text.c_str());
        return false;
      }
    } else if (arg == "--modem") {
      const char* text = argv[++i];
      if (!ParseNumber(text, 1, 1000000000, &options->modemBps)) {
        std::fprintf(stderr, "%s: --modem expects bits per second from 1 to 1000000000, not '%s'\n", kCommand,
                     text);
        return false;
      }
    } else if (arg == "--alpha") {
      const std::string text = argv[++i];
      if (text == "white") {
        options->read.alpha = AlphaMode::kOverWhite;
      } else if (text == "drop") {
        options->read.alpha = AlphaMode::kDrop;
      } else {
        std::fprintf(stderr, "%s: --alpha expects white or drop, not '%s'\n", kCommand, text.c_str());
        return false;
      }
    } else if (arg == "--report" || arg == "--report=text") {
      options->report = true;
      options->reportJson = false;
    } else if (arg == "--report=json") {
      options->report = options->reportJson = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option '%s'\n", kCommand, arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (!jpegOptions.Finish()) return false;
  if (qualityGiven && options->targetSize) {
    std::fprintf(stderr, "%s: --target-size cannot be combined with --quality\n", kCommand);
    return false;
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "%s: expected IN and OUT.jpg\n", kCommand);
    return false;
  }
  options->input = positional[0];
  options->output = positional[1];
  return true;
}

// The preview keeps the input's kind where ombjpeg can write it.
ImageFileKind PreviewKind(ImageFileKind input, bool gray) {
  if (input == ImageFileKind::kPng || input == ImageFileKind::kTiff)
    return gray ? ImageFileKind::kPgm : ImageFileKind::kPpm;
  return input;
}

}  // namespace

int RunEncodeCommand(int argc, char** argv) {
  EncodeOptions options;
  if (!ParseArguments(argc, argv, &options)) return kExitUsage;
  if (!FilesAreDistinct({{"input", options.input}, {"output", options.output}, {"preview", options.preview}}))
    return kExitFailure;

  std::string error;
  // With nothing to reconstruct and one encode, a PNM need not be held whole.
  if (options.preview.empty() && !options.report && !options.targetSize) {
    omb::ReplacingFile jpegFile(options.output);
    const BandEncodeResult banded = EncodeByBands(options.input, options.jpeg, jpegFile, &error);
    if (banded != BandEncodeResult::kNotBandReadable) {
      if (banded == BandEncodeResult::kEncoded && jpegFile.Commit()) return kExitOk;
      ReportFileError(banded == BandEncodeResult::kInputFailed ? options.input : options.output,
                      banded == BandEncodeResult::kEncoded ? jpegFile.Error() : error);
      return kExitFailure;
    }
  }

  DibBuffer dib;
  ImageFileKind kind;
  if (!ReadImageIntoDib(options.input, options.read, &dib, &kind, &error)) {
    ReportFileError(options.input, error);
    return kExitFailure;
  }

  JpegOptions jpeg = options.jpeg;
  TargetQuality found;
  if (options.targetSize) {
    if (!FindTargetQuality(dib.bmi(), jpeg, options.targetSize, &found, &error)) {
      ReportFileError(options.output, error);
      return kExitFailure;
    }
    if (!found.fits) {
      std::fprintf(stderr, "%s: even quality 255 gives %u bytes, more than the target of %u bytes\n",
                   options.output.c_str(), found.bytes, options.targetSize);
      return kExitFailure;
    }
    jpeg.lum = found.lum;
    jpeg.chrom = found.chrom;
  }

  // The reconstruction, for the preview file and the report's fidelity. The
  // encoder is done with the DIB's pixels (all of them are coefficients by
  // then) when it reconstructs, so without a report the reconstruction
  // overwrites the DIB: one image-sized block fewer to allocate and for the
  // system to clear.
  LargeBlock reportBuffer;
  uint8_t* reconstruction = nullptr;
  if (options.report) {
    reportBuffer = AllocateLargeBlock(dib.image_size());
    if (!reportBuffer) {
      ReportFileError(options.output, "not enough memory for the reconstruction");
      return kExitFailure;
    }
    reconstruction = reportBuffer.get();
  } else if (!options.preview.empty()) {
    reconstruction = dib.bits();
  }

  omb::ReplacingFile jpegFile(options.output);
  uint32_t compressedBytes = 0;
  if (!EncodeToFile(dib.bmi(), jpeg, jpegFile, reconstruction, &error, &compressedBytes)) {
    ReportFileError(options.output, error);
    return kExitFailure;
  }
  std::unique_ptr<omb::ReplacingFile> previewFile;
  if (!options.preview.empty()) {
    previewFile.reset(new omb::ReplacingFile(options.preview));
    if (!WriteDibImageInto(*previewFile, dib.header(), reconstruction, PreviewKind(kind, dib.gray()), &error)) {
      ReportFileError(options.preview, error);
      return kExitFailure;
    }
  }
  if (!jpegFile.Commit()) {
    ReportFileError(options.output, jpegFile.Error());
    return kExitFailure;
  }
  if (previewFile && !previewFile->Commit()) {
    ReportFileError(options.preview, previewFile->Error());
    return kExitFailure;
  }

  if (options.targetSize)
    std::printf("target %u bytes: lum %d chrom %d, %u bytes (%d trial encodes)\n", options.targetSize, jpeg.lum,
                jpeg.chrom, compressedBytes, found.encodes);
  if (options.report) {
    ReportData data;
    data.output = options.output;
    data.width = dib.width();
    data.height = dib.height();
    data.gray = dib.gray();
    data.lum = jpeg.lum;
    data.chrom = jpeg.chrom;
    data.originalBytes = static_cast<uint32_t>(static_cast<uint64_t>(dib.width()) * dib.height() * dib.channels());
    data.compressedBytes = compressedBytes;
    data.modemBps = static_cast<uint32_t>(options.modemBps);
    data.fidelity = MeasureFidelity(dib.header(), dib.bits(), reconstruction);
    std::fputs(FormatReport(data, options.reportJson).c_str(), stdout);
  }
  return kExitOk;
}

}  // namespace ombjpeg
