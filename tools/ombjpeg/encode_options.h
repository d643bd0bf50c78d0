// The encode options shared by the ombjpeg subcommands that write JPEG files
// (--quality Q | --lum Q --chrom Q, --sharpen S, --progressive, --progress),
// and the JPEG file writer they configure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"
#include "ombjplug/ombjplug.h"

namespace ombjpeg {

struct JpegOptions {
  int lum = 0;
  int chrom = 0;
  int sharpen = 0;
  bool progressive = false;
  bool progress = false;  // print each progress report on stdout
};

// False unless text is a whole decimal number within low..high.
bool ParseNumber(const char* text, int low, int high, int* value);

// Takes the encode options out of a subcommand's arguments, printing
// problems prefixed with the command's name ("ombjpeg encode").
class JpegOptionParser {
 public:
  enum Result { kNotAnEncodeOption, kTaken, kBad };

  explicit JpegOptionParser(const char* command) : command_(command) {}
  // Parses argv[*i] when it is an encode option, moving *i past its value.
  Result Parse(int argc, char** argv, int* i, JpegOptions* options);
  // After the last argument: false (printed) for conflicting options.
  bool Finish() const;

 private:
  const char* command_;
  bool quality_ = false, lum_ = false, chrom_ = false;
};

// Prints a failure about a file as one line, "PATH: problem".
void ReportFileError(const std::string& path, const std::string& problem);

// The text of the exception being handled (call only inside a catch): the
// library's error texts, memory exhaustion, anything else.
std::string DescribeCurrentException();

// The settings record of one write with the options' qualities.
TWriteInfo WriteSettings(const JpegOptions& options);

// A file written under a temporary name ("PATH.partial") and moved to its
// own name by Commit. Without Commit, also when an exception passes, the
// temporary file is removed, so a failure never leaves a partial file.
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& partial() const { return partial_; }
  // False when the temporary file cannot be renamed (it is then removed).
  bool Commit();

 private:
  std::string path_, partial_;
  bool committed_ = false;
};

// Encodes a packed DIB into the JPEG file `path` (written directly; see
// PendingFile), with the preview reconstruction into preview when not null
// (biSizeImage bytes); *bytes (when given) receives the file's size. False
// with *error set on any library failure.
bool EncodeToFile(BITMAPINFO* dib, const JpegOptions& options, const std::string& path, uint8_t* preview,
                  std::string* error, uint32_t* bytes = nullptr);

// Encodes a packed DIB (see MakePackedDib) into the JPEG file `path`, with the
// preview reconstruction into *preview when given (biSizeImage bytes). The
// file is written under a temporary name and renamed when complete, so a
// failure leaves nothing under `path`. False with *error set on failure.
bool WriteJpegFile(std::vector<uint8_t>& dib, const JpegOptions& options, const std::string& path,
                   std::vector<uint8_t>* preview, std::string* error);

}  // namespace ombjpeg
