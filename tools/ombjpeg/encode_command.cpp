// ombjpeg encode: one image file to one JPEG file through TNim. With no
// preview, report or target, an image readable by rows goes to the encoder
// band by band (band_encode.cpp); other input is read straight into the DIB
// the encoder works on; the optional preview is
// written straight from the reconstruction buffer. --target-size searches
// the quality in memory first; --report prints the dialog's statistics and
// the fidelity of the reconstruction. The input's ICC profile and EXIF go
// into segments after the encoder's APP0 (--keep, --strip). Outputs go
// through the replacing writer and replace their targets only when
// everything succeeded; no output may be the input or the other output.
#include <cstdio>
#include <cstdlib>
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
#include "metadata_segments.h"
#include "ombjplug/ombjplug.h"
#include "quality_targets.h"

namespace ombjpeg {
namespace {

// Turns one argument list into one encode and picks the cheapest route for it. Parsing fills an
// EncodeOptions completely before any file is touched, then the named files are checked against
// each other. A plain encode goes through a row reader and returns early. All other work,
// including input that has no row reader, holds the image as a DIB and passes in fixed order
// through metadata, quality search, encode, preview, commits and printed results. Each failure
// returns before the commits that follow it, and results go to stdout only once the outputs are in
// place.
constexpr char kCommand[] = "ombjpeg encode";
constexpr int kDefaultModemBps = 33600;

// Zero in targetSize means the option was not given, so the code tests it as a flag.
// fidelityTarget and measure mean something only while targetFidelity is set.
struct EncodeOptions {
  std::string input;
  std::string output;
  std::string preview;
  JpegOptions jpeg;
  ReadOptions read;
  KeepMetadata keep;
  uint32_t targetSize = 0;  // 0: no --target-size
  bool targetFidelity = false;  // --target-ssim or --target-psnr
  FidelityMeasure measure = FidelityMeasure::kSsimY;
  double fidelityTarget = 0;
  bool report = false, reportJson = false;
  bool reportBrief = false;  // one JSON object of the sizes, for the batch driver
  int modemBps = kDefaultModemBps;
};

// ParseArguments relies on this list to refuse a missing value, and the batch driver receives the
// same function to tell values from input files. An option that reads argv[++i] below has to be
// listed here, or its read could run past the last argument.
bool EncodeOptionTakesValue(const std::string& arg) {
  static const char* const kWithValue[] = {"--preview", "--target-size", "--modem",      "--alpha",
                                           "--keep",    "--target-ssim", "--target-psnr"};
  for (const char* option : kWithValue)
    if (arg == option) return true;
  return false;
}

// False after printing the problem; *options holds the parsed settings.
bool ParseArguments(int argc, char** argv, EncodeOptions* options) {
  std::vector<std::string> positional;
  JpegOptionParser jpegOptions(kCommand);
  bool qualityGiven = false;
  for (int i = 1; i < argc; ++i) {
    // Copied before Parse may move i on to the option's value, so the test for --quality below
    // still sees the option's name.
    const std::string arg = argv[i];
    const JpegOptionParser::Result parsed = jpegOptions.Parse(argc, argv, &i, &options->jpeg);
    if (parsed == JpegOptionParser::kBad) return false;
    if (parsed == JpegOptionParser::kTaken) {
      // Only --quality counts here. --lum and --chrom pass alongside a target, and the qualities
      // found by the search then replace them.
      qualityGiven = qualityGiven || arg == "--quality";
      continue;
    }
    const bool takesValue = EncodeOptionTakesValue(arg);
    // This one check keeps every argv[++i] in the branches below within argc.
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
    } else if (arg == "--target-ssim" || arg == "--target-psnr") {
      const bool ssim = arg == "--target-ssim";
      const char* text = argv[++i];
      char* end = nullptr;
      const double value = std::strtod(text, &end);
      // strtod must consume the whole text: an empty value leaves end at text, and "0.95x" leaves
      // end at the x. The comparisons also turn away nan, which fails each of them, and inf, which
      // exceeds the upper limit. A value of 40 is valid decibels but is refused as an SSIM.
      const bool valid = end != text && !*end && (ssim ? value > 0 && value <= 1 : value > 0 && value <= 200);
      if (!valid) {
        std::fprintf(stderr, "%s: %s expects %s, not '%s'\n", kCommand, arg.c_str(),
                     ssim ? "an SSIM above 0 and at most 1" : "decibels above 0 and at most 200", text);
        return false;
      }
      if (options->targetFidelity) {
        std::fprintf(stderr, "%s: --target-ssim and --target-psnr cannot be combined\n", kCommand);
        return false;
      }
      // One flag serves both measures, so a run has at most one fidelity target.
      options->targetFidelity = true;
      options->measure = ssim ? FidelityMeasure::kSsimY : FidelityMeasure::kPsnrY;
      options->fidelityTarget = value;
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
    } else if (arg == "--keep") {
      const std::string text = argv[++i];
      if (!ParseKeepMetadata(text, &options->keep)) {
        std::fprintf(stderr, "%s: --keep expects none, icc, exif or all, not '%s'\n", kCommand, text.c_str());
        return false;
      }
    } else if (arg == "--strip") {
      // Options apply in the order given, so --strip cancels a --keep before it.
      options->keep = KeepMetadata{false, false};
    } else if (arg == "--report" || arg == "--report=text") {
      options->report = true;
      options->reportJson = false;
    } else if (arg == "--report=json") {
      options->report = options->reportJson = true;
    } else if (arg == "--report=brief") {
      // Kept apart from report because the sizes need no reconstruction: a brief report alone
      // still allows the row route.
      options->reportBrief = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is not an option and counts as a file name. A real name that starts with a dash
      // has to be given with a folder, such as ./-scan.ppm.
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
  // The previous check has already ruled out --quality together with --target-size, so at most one
  // of them is present and the message names the right one.
  if (options->targetFidelity && (qualityGiven || options->targetSize)) {
    std::fprintf(stderr, "%s: --target-%s cannot be combined with %s\n", kCommand,
                 options->measure == FidelityMeasure::kSsimY ? "ssim" : "psnr",
                 qualityGiven ? "--quality" : "--target-size");
    return false;
  }
  // CheckOptions appends two names of its own, so a stray file name among a batch's options makes
  // three and is refused here too.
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
  if (input == ImageFileKind::kPng || input == ImageFileKind::kTiff || input == ImageFileKind::kJpeg)
    return gray ? ImageFileKind::kPgm : ImageFileKind::kPpm;
  return input;
}

}  // namespace

namespace {

bool CheckEncodeOptions(const std::vector<std::string>& options) {
  // Runs the real parser, so the batch and its children agree on what is valid. Parsing has one
  // lasting effect: a --threads among the options sets the thread count of this process as well.
  return CheckOptions("encode", options, ParseArguments);
}

}  // namespace

int RunEncodeCommand(int argc, char** argv) {
  // Must come before ParseArguments, which does not know --output-dir and would refuse it as an
  // unknown option.
  if (IsBatch(argc, argv))
    return RunBatch(BatchCommand{"encode", EncodeOptionTakesValue, CheckEncodeOptions, false}, argc, argv);
  EncodeOptions options;
  if (!ParseArguments(argc, argv, &options)) return kExitUsage;
  // The preview's name may be empty here; FilesAreDistinct skips empty names.
  if (!FilesAreDistinct({{"input", options.input}, {"output", options.output}, {"preview", options.preview}}))
    return kExitFailure;

  std::string error;
  // With nothing to reconstruct and one encode, an image that can be read
  // by rows need not be held whole.
  if (options.preview.empty() && !options.report && !options.targetSize && !options.targetFidelity) {
    ImageFileKind kind;
    ImageMetadata metadata;
    // There are three outcomes: rows to encode, null with an error text, or null with the text
    // still empty. The last means only that this image cannot be read by rows, and control falls
    // through to the DIB route below.
    std::unique_ptr<ImageRows> rows = OpenImageRows(options.input, options.read, &kind, &metadata, &error);
    if (!rows && !error.empty()) {
      ReportFileError(options.input, error);
      return kExitFailure;
    }
    if (rows) {
      JpegOptions jpeg = options.jpeg;
      // The call may add to metadata.notes, so the notes are printed after it. They inform the
      // user and do not change the exit status.
      jpeg.segments = BuildMetadataSegments(metadata, options.keep, &metadata.notes);
      for (const std::string& note : metadata.notes) ReportFileError(options.input, note);
      omb::ReplacingFile jpegFile(options.output);
      uint32_t bytes = 0;
      const BandEncodeResult banded = EncodeByBands(*rows, jpeg, jpegFile, &bytes, &error);
      // Commit runs only after a complete encode. If it fails, control drops to the report below
      // with banded still kEncoded.
      if (banded == BandEncodeResult::kEncoded && jpegFile.Commit()) {
        if (options.reportBrief)
          std::printf("{\"width\": %d, \"height\": %d, \"lum\": %d, \"chrom\": %d, \"compressed_bytes\": %u}\n",
                      rows->width, rows->height, jpeg.lum, jpeg.chrom, bytes);
        return kExitOk;
      }
      // Blames the file at fault: the input when its rows could not be read, otherwise the output.
      // kEncoded at this point can only mean a failed Commit, whose reason is in jpegFile and not
      // in error.
      ReportFileError(banded == BandEncodeResult::kInputFailed ? options.input : options.output,
                      banded == BandEncodeResult::kEncoded ? jpegFile.Error() : error);
      return kExitFailure;
    }
  }

  DibBuffer dib;
  ImageFileKind kind;
  ImageMetadata metadata;
  if (!ReadImageIntoDib(options.input, options.read, &dib, &kind, &error, &metadata)) {
    ReportFileError(options.input, error);
    return kExitFailure;
  }
  // Built before the size search, which has to know how many bytes the segments take.
  const std::vector<uint8_t> segments = BuildMetadataSegments(metadata, options.keep, &metadata.notes);
  for (const std::string& note : metadata.notes) ReportFileError(options.input, note);

  JpegOptions jpeg = options.jpeg;
  TargetQuality found;
  // A target of 50000 bytes with 3000 bytes of segments leaves the search 47000. Segments as large
  // as the target or larger give a budget of 0, which is reported without a search.
  if (options.targetSize) {
    // The metadata segments count against the budget.
    const uint32_t budget = segments.size() < options.targetSize
                                ? options.targetSize - static_cast<uint32_t>(segments.size())
                                : 0;
    if (budget == 0 || !FindTargetQuality(dib.bmi(), jpeg, budget, &found, &error)) {
      ReportFileError(options.output, budget == 0 ? "the kept metadata alone is larger than the target" : error);
      return kExitFailure;
    }
    // The segments are added back so that the printed size compares directly with the target the
    // user gave.
    if (!found.fits) {
      std::fprintf(stderr, "%s: even quality 255 gives %u bytes, more than the target of %u bytes\n",
                   options.output.c_str(), found.bytes + static_cast<uint32_t>(segments.size()),
                   options.targetSize);
      return kExitFailure;
    }
    jpeg.lum = found.lum;
    jpeg.chrom = found.chrom;
  }
  FidelityQuality reached;
  if (options.targetFidelity) {
    if (!FindFidelityQuality(dib.bmi(), jpeg, options.measure, options.fidelityTarget, &reached, &error)) {
      ReportFileError(options.output, error);
      return kExitFailure;
    }
    // Quality 0 is the finest setting and 255 the coarsest, so this search runs out at the
    // opposite end from the size search.
    if (!reached.reached) {
      std::fprintf(stderr, "%s: even quality 0 reaches only %s, short of the target of %s\n",
                   options.output.c_str(), FormatFidelityFigure(reached.fidelity, options.measure).c_str(),
                   FormatFidelityFigure(options.fidelityTarget, options.measure).c_str());
      return kExitFailure;
    }
    jpeg.lum = reached.lum;
    jpeg.chrom = reached.chrom;
  }

  // Assigned only after the searches. Until here jpeg.segments is empty, so the size search works
  // on the encoder's own bytes; setting it earlier would count the segments twice, as the budget
  // already excludes them.
  jpeg.segments = segments;

  // The reconstruction, for the preview file and the report's fidelity. The
  // encoder is done with the DIB's pixels (all of them are coefficients by
  // then) when it reconstructs, so without a report the reconstruction
  // overwrites the DIB: one image-sized block fewer to allocate and for the
  // system to clear.
  LargeBlock reportBuffer;
  // Does not own its memory: it points into reportBuffer, into the DIB, or stays null when no
  // reconstruction is wanted.
  uint8_t* reconstruction = nullptr;
  if (options.report) {
    // The report compares the original pixels with the reconstruction, so here the DIB must
    // survive the encode. A preview requested as well is written from this same block.
    reportBuffer = AllocateLargeBlock(dib.image_size());
    if (!reportBuffer) {
      ReportFileError(options.output, "not enough memory for the reconstruction");
      return kExitFailure;
    }
    reconstruction = reportBuffer.get();
  } else if (!options.preview.empty()) {
    // From the encode on, dib.bits() holds the reconstruction. Later code on this path must not
    // take it for the input's pixels.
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
    // The preview is written in full before either commit, so a failure here leaves both targets
    // as they were.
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
  if (options.targetFidelity)
    std::printf("target %s: lum %d chrom %d, SSIM Y %.4f, PSNR Y %.2f dB, PSNR RGB %.2f dB, %u bytes (%d trial encodes)\n",
                FormatFidelityFigure(options.fidelityTarget, options.measure).c_str(), jpeg.lum, jpeg.chrom,
                reached.fidelity.ssimY, reached.fidelity.psnrY, reached.fidelity.psnrRgb, compressedBytes,
                reached.encodes);
  if (options.report) {
    ReportData data;
    data.output = options.output;
    data.width = dib.width();
    data.height = dib.height();
    data.gray = dib.gray();
    data.lum = jpeg.lum;
    data.chrom = jpeg.chrom;
    // Multiplied in 64 bits, and without row padding: 641 by 480 in color gives 923040, while
    // image_size() counts rows of 1924 bytes and gives 923520.
    data.originalBytes = static_cast<uint32_t>(static_cast<uint64_t>(dib.width()) * dib.height() * dib.channels());
    data.compressedBytes = compressedBytes;
    data.modemBps = static_cast<uint32_t>(options.modemBps);
    // Valid only because the report had its own buffer; otherwise both pointers would name the
    // same pixels.
    data.fidelity = MeasureFidelity(dib.header(), dib.bits(), reconstruction);
    std::fputs(FormatReport(data, options.reportJson).c_str(), stdout);
  }
  // The row route prints the same object, so a change to its fields belongs in both places.
  if (options.reportBrief)
    std::printf("{\"width\": %d, \"height\": %d, \"lum\": %d, \"chrom\": %d, \"compressed_bytes\": %u}\n",
                dib.width(), dib.height(), jpeg.lum, jpeg.chrom, compressedBytes);
  return kExitOk;
}

}  // namespace ombjpeg
