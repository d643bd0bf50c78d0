// The encode options of ombjpeg and the JPEG file writer: settings into a
// TWriteInfo, one TNim over the replacing writer's stream.
#include "encode_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "metadata_segments.h"
#include "ombjplug/ombjplug.h"
#include "platform/file_system.h"
#include "replacing_file/replacing_file_stream.h"

namespace ombjpeg {
namespace {

// Carries encode settings from the command line to a finished encoder run and turns failures into
// text. JpegOptionParser fills a JpegOptions one argument at a time and checks conflicts in
// Finish. EncodeToFile converts the options with WriteSettings, runs the encoder over the output
// stream and catches whatever is thrown, leaving the commit to its caller; WriteJpegFile adds that
// commit. ProgressData is shared by all runs in the process, so it is set again before each one.
void OMBJ_CDECL PrintProgress(int done, int total) { std::printf("progress %d/%d\n", done, total); }

}  // namespace

// Rethrows the exception in flight to sort it by type. With none in flight the bare throw ends the
// process.
std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const TOBError& e) {
    return ombj::ErrorText(e.code);
  } catch (const TStreamError& e) {
    return ombj::ErrorText(e.code);
  } catch (int code) {
    return ombj::ErrorText(code);
  } catch (const std::bad_alloc&) {
    // Has to precede std::exception, its base class, which would otherwise take it.
    return "not enough memory";
  } catch (const std::exception& e) {
    return std::string("unexpected failure: ") + e.what();
  } catch (...) {
    return "unexpected failure";
  }
}

TWriteInfo WriteSettings(const JpegOptions& options) {
  // The braces zero every field not set below. The narrowing loses nothing for parsed options:
  // qualities are at most 255 and sharpen at most 100.
  TWriteInfo info{};
  info.version = 1;
  info.thumbWidth = info.thumbHeight = 100;
  info.lumQuality = static_cast<int16_t>(options.lum);
  info.chromQuality = static_cast<int16_t>(options.chrom);
  info.sharpen = static_cast<int16_t>(options.sharpen);
  info.progressive = options.progressive ? 1 : 0;
  return info;
}

bool EncodeToFile(BITMAPINFO* dib, const JpegOptions& options, omb::ReplacingFile& file, uint8_t* preview,
                  std::string* error, uint32_t* bytes, TNim::TRowReader rows, void* rowContext) {
  // Callers construct the ReplacingFile without checking it; a failed open surfaces here.
  if (!file.IsOpen()) {
    *error = file.Error();
    return false;
  }
  TWriteInfo info = WriteSettings(options);
  try {
    // Kept separately from target, which may become the wrapper, because BytesWritten is asked of
    // the stream next to the file.
    auto* stream = new omb::ReplacingFileStream(file);
    TOmbrelStream* target = stream;
    if (!options.segments.empty()) target = new SegmentInsertingStream(stream, options.segments);
    TNim encoder(dib, nullptr, target, preview);
    // Clears what an earlier run left behind, such as its callback or a cancel request.
    ProgressData.progressCallback = options.progress ? PrintProgress : nullptr;
    ProgressData.percent = 0;
    ProgressData.cancel = 0;
    encoder.WriteFromRows(info, rows, rowContext);
    if (bytes) *bytes = static_cast<uint32_t>(stream->BytesWritten());
    return true;
  } catch (...) {
    // A failed write has the system's reason; the library's code says less.
    *error = file.Error().empty() ? DescribeCurrentException() : file.Error();
  }
  return false;
}

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would fail a good number.
  // The range is checked on the long, before narrowing to int. "12x" fails at the x, and *value is
  // unchanged on failure.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

JpegOptionParser::Result JpegOptionParser::Parse(int argc, char** argv, int* i, JpegOptions* options) {
  const std::string arg = argv[*i];
  // Moves *i only when a value exists, and leaves the target alone when the value is bad.
  auto number = [&](int low, int high, int* target) {
    if (*i + 1 >= argc) {
      std::fprintf(stderr, "%s: %s needs a value\n", command_, arg.c_str());
      return false;
    }
    const char* text = argv[++*i];
    if (!ParseNumber(text, low, high, target)) {
      std::fprintf(stderr, "%s: %s expects a number from %d to %d, not '%s'\n", command_, arg.c_str(), low,
                   high, text);
      return false;
    }
    return true;
  };
  if (arg == "--quality") {
    if (!number(0, 255, &options->lum)) return kBad;
    options->chrom = options->lum;
    quality_ = true;
  } else if (arg == "--lum") {
    if (!number(0, 255, &options->lum)) return kBad;
    lum_ = true;
  } else if (arg == "--chrom") {
    if (!number(0, 255, &options->chrom)) return kBad;
    chrom_ = true;
  } else if (arg == "--sharpen") {
    if (!number(0, 100, &options->sharpen)) return kBad;
  } else if (arg == "--progressive") {
    options->progressive = true;
  } else if (arg == "--progress") {
    options->progress = true;
  } else if (arg == "--threads") {
    // Pins the library's thread count for the whole run; the output is the
    // same for every count.
    int threads = 0;
    // Takes effect during parsing and is not stored in options.
    if (!number(1, 1024, &threads)) return kBad;
    OmbjSetThreadCount(threads);
  } else {
    // *i has not moved, so the caller can try the same argument as one of its own.
    return kNotAnEncodeOption;
  }
  return kTaken;
}

bool JpegOptionParser::Finish() const {
  // Judged after the last argument, so the order of the options does not matter. --lum without
  // --chrom is accepted and leaves chrom at its default of 0.
  if (quality_ && (lum_ || chrom_)) {
    std::fprintf(stderr, "%s: --quality cannot be combined with --lum or --chrom\n", command_);
    return false;
  }
  return true;
}

// Does not resize *preview: the caller must size it for the whole reconstruction first.
bool WriteJpegFile(std::vector<uint8_t>& dib, const JpegOptions& options, const std::string& path,
                   std::vector<uint8_t>* preview, std::string* error) {
  omb::ReplacingFile file(path);
  if (!EncodeToFile(reinterpret_cast<BITMAPINFO*>(dib.data()), options, file, preview ? preview->data() : nullptr,
                    error))
    return false;
  if (!file.Commit()) {
    *error = file.Error();
    return false;
  }
  return true;
}

void ReportFileError(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
}

// Compares each file with those listed before it and blames the later one. Listing the input first
// therefore gives "a.jpg: is the same file as the input" when the output repeats it.
bool FilesAreDistinct(const std::vector<NamedFile>& files) {
  for (size_t later = 1; later < files.size(); ++later) {
    if (files[later].path.empty()) continue;
    for (size_t earlier = 0; earlier < later; ++earlier) {
      if (files[earlier].path.empty() || !omb::WouldBeSameFile(files[earlier].path, files[later].path)) continue;
      // A device or pipe written twice loses nothing (two outputs to /dev/null).
      if (plat::KindOf(files[later].path.c_str()) == plat::PathKind::kSpecial) continue;
      ReportFileError(files[later].path, std::string("is the same file as the ") + files[earlier].role);
      return false;
    }
  }
  return true;
}

}  // namespace ombjpeg
