// The encode options of ombjpeg and the JPEG file writer: settings into a
// TWriteInfo, one TNim over a TFileStream, a temporary file renamed when the
// encoding is complete.
#include "encode_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "ombjplug/ombjplug.h"

namespace ombjpeg {
namespace {

void OMBJ_CDECL PrintProgress(int done, int total) { std::printf("progress %d/%d\n", done, total); }

bool ReplaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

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
    return "not enough memory";
  } catch (const std::exception& e) {
    return std::string("unexpected failure: ") + e.what();
  } catch (...) {
    return "unexpected failure";
  }
}

TWriteInfo WriteSettings(const JpegOptions& options) {
  TWriteInfo info{};
  info.version = 1;
  info.thumbWidth = info.thumbHeight = 100;
  info.lumQuality = static_cast<int16_t>(options.lum);
  info.chromQuality = static_cast<int16_t>(options.chrom);
  info.sharpen = static_cast<int16_t>(options.sharpen);
  info.progressive = options.progressive ? 1 : 0;
  return info;
}

bool EncodeToFile(BITMAPINFO* dib, const JpegOptions& options, const std::string& path, uint8_t* preview,
                  std::string* error, uint32_t* bytes) {
  TWriteInfo info = WriteSettings(options);
  try {
    TFileStream* stream = new TFileStream(path.c_str(), TFileStream::kCreate | TFileStream::kWrite);
    TNim encoder(dib, nullptr, stream, preview);
    ProgressData.progressCallback = options.progress ? PrintProgress : nullptr;
    ProgressData.percent = 0;
    ProgressData.cancel = 0;
    encoder.Write(info);
    if (bytes) *bytes = static_cast<uint32_t>(stream->GetSize());
    return true;
  } catch (...) {
    *error = DescribeCurrentException();
  }
  return false;
}

PendingFile::PendingFile(std::string path) : path_(std::move(path)), partial_(path_ + ".partial") {}

PendingFile::~PendingFile() {
  if (!committed_) std::remove(partial_.c_str());
}

bool PendingFile::Commit() {
  committed_ = ReplaceFile(partial_, path_);
  return committed_;
}

bool ParseNumber(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

JpegOptionParser::Result JpegOptionParser::Parse(int argc, char** argv, int* i, JpegOptions* options) {
  const std::string arg = argv[*i];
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
    if (!number(1, 1024, &threads)) return kBad;
    OmbjSetThreadCount(threads);
  } else {
    return kNotAnEncodeOption;
  }
  return kTaken;
}

bool JpegOptionParser::Finish() const {
  if (quality_ && (lum_ || chrom_)) {
    std::fprintf(stderr, "%s: --quality cannot be combined with --lum or --chrom\n", command_);
    return false;
  }
  return true;
}

bool WriteJpegFile(std::vector<uint8_t>& dib, const JpegOptions& options, const std::string& path,
                   std::vector<uint8_t>* preview, std::string* error) {
  PendingFile file(path);
  if (!EncodeToFile(reinterpret_cast<BITMAPINFO*>(dib.data()), options, file.partial(),
                    preview ? preview->data() : nullptr, error))
    return false;
  if (!file.Commit()) {
    *error = "the file could not be created or written";
    return false;
  }
  return true;
}

void ReportFileError(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
}

}  // namespace ombjpeg
