// The encode options shared by the ombjpeg subcommands that write JPEG files
// (--quality Q | --lum Q --chrom Q, --sharpen S, --progressive, --progress),
// and the JPEG file writer they configure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_files.h"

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

// Reads the input image of a subcommand as a packed DIB (see MakePackedDib).
// On failure it prints "PATH: problem" and returns false.
bool ReadInputDib(const std::string& path, std::vector<uint8_t>* dib, ImageFileKind* kind);

// Prints a failure about a file as one line, "PATH: problem".
void ReportFileError(const std::string& path, const std::string& problem);

// Encodes a packed DIB (see MakePackedDib) into the JPEG file `path`, with the
// preview reconstruction into *preview when given (biSizeImage bytes). The
// file is written under a temporary name and renamed when complete, so a
// failure leaves nothing under `path`. False with *error set on failure.
bool WriteJpegFile(std::vector<uint8_t>& dib, const JpegOptions& options, const std::string& path,
                   std::vector<uint8_t>* preview, std::string* error);

}  // namespace ombjpeg
